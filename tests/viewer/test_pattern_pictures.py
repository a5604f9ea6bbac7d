"""The viewer's pattern pictures in a real browser: asked for, the pictures the last capture decoded come
to the page one at a time, each named by its place in the sequence, and before any capture the request
is refused with the library's message."""
import re

from test_viewer_page import capture, open_camera

SHOWN = re.compile(r"left, exposure 1, picture (\d+) of (\d+): grey (\d+) to (\d+)")


def shown(page):
    found = page.wait_for(lambda: SHOWN.search(page.text()), "a pattern picture's caption")
    return tuple(int(v) for v in found.groups())


def test_the_pictures_of_the_last_capture_are_shown_one_at_a_time(page):
    open_camera(page, "X1")
    page.click("Show the capture's pictures", folder="Pattern pictures")
    page.wait_for_status("no 3-D capture yet")
    capture(page)
    page.click("Show the capture's pictures", folder="Pattern pictures")
    count = int(page.wait_for_status("pattern pictures of the last capture").split()[0])
    first, of, _, lit_brightest = shown(page)
    assert (first, of) == (1, count)  # an X1 Mini capture takes one exposure by default
    page.choose("Pattern picture", f"left, exposure 1, picture 2 of {count}")
    page.wait_for(lambda: shown(page)[0] == 2, "the second picture")
    _, _, _, dark_brightest = shown(page)
    assert dark_brightest < lit_brightest  # the projector is off in the second picture
