"""Ctrl-C and SIGTERM end the viewer within a second whatever it is doing: in the middle of a continuous
run of the X1 Mini (captures, clouds, pictures and truth maps on two CPUs), and in the middle of one capture
of the X2 Pro, which takes about two seconds when the virtual devices take as long as real ones."""
import signal
import time

import pytest

from conftest import TWO_CPUS, printed_url, start_viewer
from test_viewer_page import frames_shown

X2_PRO = "Zemb X2 Pro (ZX2P2011B042)"
REAL_TIMING = "from zemb_virtual import cameras\ncameras.set_real_timing(True)"
UNDER_WAY = "stopped with work under way"
CAPTURE_DISABLED = ("return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Capture')"
                    ".disabled")


def continuous_x1(page):
    page.click("Open as X1")
    page.wait_for_status("open as X1")
    page.click("Continuous")
    page.wait_for(lambda: frames_shown(page) >= 3, "frames of the continuous run")


def capturing_x2(page):
    page.choose("Device", X2_PRO)
    page.click("Open as X2")
    page.wait_for_status("open as X2")
    page.click("Capture")
    page.wait_for_status("capturing...")
    time.sleep(0.3)  # well into a capture of about two seconds


@pytest.mark.parametrize("sent", [signal.SIGINT, signal.SIGTERM], ids=["Ctrl-C", "SIGTERM"])
@pytest.mark.parametrize("doing, prelude, waits_for_capture", [
    (continuous_x1, None, False),
    (capturing_x2, REAL_TIMING, True),
], ids=["continuous X1", "capturing X2"])
def test_a_signal_stops_it_within_a_second(browser, tmp_path, sent, doing, prelude, waits_for_capture):
    from page import Page

    child = start_viewer(tmp_path, cpus=TWO_CPUS, prelude=prelude)
    try:
        browser.get(printed_url(child, tmp_path))
        page = Page(browser, tmp_path)
        page.wait_for_text("device(s) found")
        doing(page)
        assert page.driver.execute_script(CAPTURE_DISABLED), "no capture under way"
        sent_at = time.monotonic()
        child.send_signal(sent)
        assert child.wait(timeout=10) == 0
        took = time.monotonic() - sent_at
    finally:
        child.kill()
    log = (tmp_path / "viewer.log").read_text()
    assert took < 1.0, log
    if waits_for_capture:  # the capture was still under way, and not waited for
        assert UNDER_WAY in log, log
