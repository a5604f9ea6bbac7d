"""The viewer's page in a real browser: it loads from the viewer alone, a capture of the X1 Mini puts every
measured point on screen, an option changed on the page reaches the next capture, injected faults come
back as the library's messages, and the truth error map tells noise from none."""
import json
import re

import numpy as np
import pytest

from conftest import OUT

X1_MINI = "ZX1M2103A017"
# Points drawn at most after the first test: a software-rendered page draws a million points slowly.
BUDGET = 200_000


def open_camera(page, kind):
    if page.driver.execute_script("return window.__open") == kind:
        return
    page.click(f"Open as {kind}")
    page.wait_for_status(f"open as {kind}", timeout=120)
    page.driver.execute_script("window.__open = arguments[0]", kind)


def frames_shown(page):
    found = re.search(r"Frame (\d+): ", page.text())
    return int(found.group(1)) if found else 0


def capture(page):
    """Presses Capture and waits for the new frame; returns the page clock at the press and the capture's
    own duration (ms) as the page reports it."""
    shown = frames_shown(page)
    pressed = page.click("Capture")
    page.wait_for(lambda: frames_shown(page) > shown and "captured at" in page.status(), "a new frame")
    took = re.search(r"capture took (\d+) ms", page.text())
    return pressed, float(took.group(1))


def saved_frame(page, name):
    """The frame on screen, saved through the page and loaded back with zemb."""
    import zemb

    path = page.workdir / f"{name}.npz"
    page.type_into("Save frame to", str(path), folder="Recordings")
    page.click("Save frame")
    page.wait_for_status(f"frame saved to {path}")
    return zemb.Frame.load(path)


def measured(frame):
    return int(np.isfinite(frame.points).all(axis=-1).sum())


def thinned(count, budget):
    """Points drawn of `count` measured with at most `budget` allowed: one in ceil(count / budget)."""
    step = -(-count // budget)
    return step, -(-count // step)


def drawn_after(page, pressed, expected):
    """The page clock when WebGL first drew `expected` points after `pressed`."""
    draws = page.wait_for(lambda: [t for t, n in page.point_draws_since(pressed) if n == expected],
                          f"a draw of {expected} points")
    return draws[0]


def record_latency(what, capture_ms, on_screen_ms, points):
    """Adds a measurement to out/viewer-latency.json: from the press of Capture to the points on screen,
    against the capture itself (measured, reported, not a pass mark)."""
    path = OUT / "viewer-latency.json"
    figures = json.loads(path.read_text()) if path.exists() else {}
    figures[what] = {"capture_ms": capture_ms, "press_to_points_on_screen_ms": round(on_screen_ms),
                     "ratio": round(on_screen_ms / capture_ms, 2), "points": points}
    path.write_text(json.dumps(figures, indent=1) + "\n")


def test_page_loads_everything_from_the_viewer(viewer_url, page):
    url, _, started = viewer_url
    text = page.text()
    assert X1_MINI in page.driver.execute_script("return document.body.innerHTML") and "2 device(s) found" in text
    assert page.console_errors() == []
    foreign = [u for u in page.requested_urls() if not u.startswith((url, "data:", "blob:" + url, "ws://127.0.0.1"))]
    assert foreign == []
    OUT.mkdir(exist_ok=True)
    (OUT / "viewer-latency.json").unlink(missing_ok=True)
    (OUT / "viewer-start.txt").write_text(f"served after {started:.2f} s\n")


def test_capture_puts_every_measured_point_on_screen(page):
    open_camera(page, "X1")
    pressed, capture_ms = capture(page)
    frame = saved_frame(page, "first")
    count = measured(frame)
    assert frame.kind == "X1" and 100_000 < count <= frame.points.shape[0] * frame.points.shape[1]
    on_screen = drawn_after(page, pressed, count)
    assert f"{count:,} points on screen: every measured point" in page.text()
    assert page.console_errors() == []
    page.driver.execute_script("for (const b of document.querySelectorAll('.mantine-Notification-closeButton')) "
                               "b.click()")
    page.screenshot(OUT / "viewer.png")
    record_latency("every measured point", capture_ms, on_screen - pressed, count)
    # Fewer points allowed than measured: one in every few measured points is drawn, and the page says so.
    page.type_into("Points at most", BUDGET)
    step, shown = thinned(count, BUDGET)
    page.wait_for_text(f"{shown:,} points on screen: one in {step} of the {count:,} measured points")
    drawn_after(page, pressed, shown)


def test_an_option_changed_on_the_page_reaches_the_next_capture(page):
    open_camera(page, "X1")
    page.type_into("Points at most", BUDGET)
    page.type_into("exposure_time_3d", 11, folder="Options")
    capture(page)
    before = saved_frame(page, "exposure-11")
    page.type_into("exposure_time_3d", 3)
    pressed, capture_ms = capture(page)
    after = saved_frame(page, "exposure-3")
    page.type_into("exposure_time_3d", 11)
    assert (before.options["exposure_time_3d"], after.options["exposure_time_3d"]) == (11, 3)
    # A quarter of the light loses part of the dark surfaces (about 2 % of the points; captures of the same
    # exposure differ by a few hundred): fewer points, and the page draws exactly those.
    assert measured(after) < 0.99 * measured(before)
    on_screen = drawn_after(page, pressed, thinned(measured(after), BUDGET)[1])
    record_latency(f"thinned to {BUDGET:,}", capture_ms, on_screen - pressed, thinned(measured(after), BUDGET)[1])


@pytest.mark.parametrize("fault, error, recovery", [
    ("Fail next capture", "Error_CaptureFailed (-14)", None),
    ("Overheat", "Error_Overheated (-13)", "Cool"),
    ("Unplug", "Error_Disconnected (-12)", "Plug in"),
])
def test_an_injected_fault_shows_the_library_message(page, fault, error, recovery):
    open_camera(page, "X1")
    page.click(fault, folder="Virtual device")
    page.wait_for_status(fault.lower())
    page.click("Capture")
    message = page.wait_for_status(error)
    assert message.startswith("Error") and "X1::Capture" in message
    page.wait_for(lambda: page.text().count(error) >= 2, "the error as a notification too")
    if recovery:
        page.click(recovery)
        page.wait_for_status(recovery.lower())
    if fault == "Unplug":
        page.driver.execute_script("window.__open = null")
        open_camera(page, "X1")
    capture(page)  # the page and the camera work on


def truth_median(page):
    page.click("Truth error", folder="2-D views")
    found = page.wait_for(lambda: re.search(r"median\s*\|?\s*([0-9.]+) mm", page.text()), "the error's median")
    return float(found.group(1))


def test_truth_error_map_tells_a_noise_free_capture(page):
    open_camera(page, "X1")
    noise = page.control("Noise", folder="Virtual device")
    assert noise.is_selected()
    noise.click()
    page.wait_for_status("noise off")
    capture(page)
    clean = truth_median(page)
    page.control("Noise").click()
    page.wait_for_status("noise on")
    capture(page)
    noisy = truth_median(page)
    assert clean < 1e-3 and noisy > 10 * max(clean, 1e-4)
