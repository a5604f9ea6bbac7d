"""The viewer's page in a real browser: it loads from the viewer alone, a capture of the X1 Mini puts its
measured points on screen (thinned for display, or every one on request), an option changed on the page
reaches the next capture, injected faults come back as the library's messages, and the truth error map
tells noise from none."""
import contextlib
import json
import re

import numpy as np
from selenium.webdriver.common.keys import Keys
import pytest

from conftest import FIGURES, OUT

X1_MINI = "ZX1M2103A017"
CAPTION = re.compile(r"([\d,]+) points on screen: "
                     r"(?:every measured point|one in (\d+) rows and columns of the ([\d,]+) measured)")
PRESSES = 5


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

    page.type_into("Save frame to", f"saved/{name}.npz", folder="Recordings")
    page.click("Save frame")
    page.wait_for_status(f"frame saved to saved/{name}.npz")
    return zemb.Frame.load(page.workdir / "saved" / f"{name}.npz")


def measured(frame):
    return int(np.isfinite(frame.points).all(axis=-1).sum())


def check_thinning(frame, most, stated):
    """The caption's (points on screen, one in how many rows and columns, points measured) against the
    frame: all its measured points counted, those of the rows and columns kept within `most`, and no
    fewer rows and columns kept than that allows."""
    shown, step, count = stated
    grid = np.isfinite(frame.points).all(axis=-1)
    assert count == grid.sum() and shown == grid[::step, ::step].sum() <= most
    assert step == 1 or grid[::step - 1, ::step - 1].sum() > most


def caption(page):
    """(points on screen, one in how many rows and columns, points measured) as the 3-D view states them."""
    found = page.wait_for(lambda: CAPTION.search(page.text()), "the point cloud's caption")
    shown = int(found.group(1).replace(",", ""))
    if found.group(2) is None:
        return shown, 1, shown
    return shown, int(found.group(2)), int(found.group(3).replace(",", ""))


def points_at_most(page):
    return int(page.control("Points at most").get_attribute("value").replace(",", ""))


def record(what, figures, line):
    """Adds a measurement to out/viewer-latency.json and to the figures shown after the run (measured,
    reported, not a pass mark)."""
    path = OUT / "viewer-latency.json"
    stored = json.loads(path.read_text()) if path.exists() else {}
    stored[what] = figures
    path.write_text(json.dumps(stored, indent=1) + "\n")
    FIGURES.append(f"{what}: {line}")


def record_latency(what, captures_ms, arrived_ms, draw_call_ms, on_screen_ms, points):
    """From the press of Capture to the new cloud's data taken in by the page, to its draw call and to the
    cloud drawn, against the capture itself: medians of the presses."""
    capture_ms, arrived, on_screen = (float(np.median(v)) for v in (captures_ms, arrived_ms, on_screen_ms))
    record(what, {"presses": len(captures_ms), "capture_ms": round(capture_ms),
                  "press_to_data_in_page_ms": round(arrived),
                  "press_to_draw_call_ms": round(float(np.median(draw_call_ms))),
                  "press_to_points_on_screen_ms": round(on_screen), "points": points},
           f"press to the data of {points:,} points in the page {arrived:.0f} ms (capture {capture_ms:.0f} ms: "
           f"{arrived - capture_ms:+.0f} ms), on screen {on_screen:.0f} ms (median of {len(captures_ms)} presses)")


def test_page_loads_everything_from_the_viewer(viewer_url, page):
    url, _, started = viewer_url
    text = page.text()
    assert X1_MINI in page.driver.execute_script("return document.body.innerHTML") and "2 device(s) found" in text
    assert page.console_errors() == []
    origin = url[:url.index("/", len("http://"))]
    foreign = [u for u in page.requested_urls()
               if not u.startswith((url, "data:", f"blob:{origin}/", url.replace("http:", "ws:", 1).rstrip("/")))]
    assert foreign == []
    OUT.mkdir(exist_ok=True)
    (OUT / "viewer-latency.json").unlink(missing_ok=True)
    (OUT / "viewer-start.txt").write_text(f"served after {started:.2f} s\n")


def test_capture_shows_its_measured_points_thinned_and_every_one_on_request(page):
    open_camera(page, "X1")
    pressed, capture_ms = capture(page)
    frame = saved_frame(page, "first")
    count, most = measured(frame), points_at_most(page)
    assert frame.kind == "X1" and most < count <= frame.points.shape[0] * frame.points.shape[1]
    shown, step, _ = stated = caption(page)
    check_thinning(frame, most, stated)
    assert step > 1 and "(thinned for display)" in page.text()
    arrived = page.cloud_arrived(pressed, shown)
    draw_call, on_screen = page.cloud_drawn(pressed, shown)
    record_latency("first capture", [capture_ms], [arrived - pressed], [draw_call - pressed], [on_screen - pressed],
                   shown)
    assert page.console_errors() == []
    page.driver.execute_script("for (const b of document.querySelectorAll('.mantine-Notification-closeButton')) "
                               "b.click()")
    page.wait_for(lambda: not page.driver.execute_script("return document.querySelector('.mantine-Notification-root')"),
                  "the notifications to close", 30)
    page.screenshot(OUT / "viewer.png")
    # A full frame at full resolution when asked for, then back to a cloud the page draws quickly.
    for budget, expected in ((1_400_000, (count, 1, count)), (most, (shown, step, count))):
        moment = page.clock()
        page.type_into("Points at most", budget)
        page.wait_for(lambda: caption(page) == expected, f"the caption to state {expected}")
        page.cloud_drawn(moment, expected[0])
    assert "every measured point" not in page.text() and page.console_errors() == []


def test_press_to_cloud_against_the_capture(page):
    """Every press of Capture puts that capture's cloud on screen, without linking a shader program again.
    The medians from the press to the cloud's data in the page and to the cloud drawn, against the
    capture, are printed and recorded."""
    open_camera(page, "X1")
    capture(page)  # the page has drawn a cloud: its shader program is linked
    most, captures_ms, arrived_ms, draw_call_ms, on_screen_ms = points_at_most(page), [], [], [], []
    links = page.driver.execute_script("return window.__links")
    for _ in range(PRESSES):
        pressed, capture_ms = capture(page)
        shown, step, count = caption(page)
        assert shown <= most < count and step > 1
        arrived = page.cloud_arrived(pressed, shown)
        draw_call, on_screen = page.cloud_drawn(pressed, shown)
        captures_ms.append(capture_ms)
        arrived_ms.append(arrived - pressed)
        draw_call_ms.append(draw_call - pressed)
        on_screen_ms.append(on_screen - pressed)
    assert page.driver.execute_script("return window.__links") == links
    record_latency(f"thinned to {most:,} at most", captures_ms, arrived_ms, draw_call_ms, on_screen_ms, shown)


ALONE = """
import sys, time, zemb
with zemb.System(), zemb.open_x1(sys.argv[1]) as camera:
    zemb.capture(camera)
    started = time.monotonic()
    for _ in range(int(sys.argv[2])):
        zemb.capture(camera)
    print(int(sys.argv[2]) / (time.monotonic() - started))
"""


@contextlib.contextmanager
def browser_paused(driver):
    """The browser's processes stopped: an idle page still redraws its cloud every second, which would
    take its share of the two CPUs from the camera measured alone."""
    import psutil

    processes = psutil.Process(driver.service.process.pid).children(recursive=True)
    for process in processes:
        process.suspend()
    try:
        yield
    finally:
        for process in processes:
            process.resume()


def camera_alone(page, captures):
    """Captures per second of the X1 Mini captured `captures` times in a row by a process of its own,
    started on the viewer's CPUs as the viewer is (its render threads are counted from, and kept on,
    those CPUs alone), with the browser paused."""
    import os
    import subprocess
    import sys

    from conftest import MODULE_DIR, ROOT, TWO_CPUS

    pinned = ["taskset", "--cpu-list", TWO_CPUS] if TWO_CPUS else []
    paths = os.pathsep.join([str(ROOT / "python"), str(MODULE_DIR)])
    with browser_paused(page.driver):
        result = subprocess.run(pinned + [sys.executable, "-c", ALONE, X1_MINI, str(captures)], capture_output=True,
                                text=True, timeout=300, env=dict(os.environ, PYTHONPATH=paths))
    assert result.returncode == 0, result.stderr
    return float(result.stdout)


def clouds_taken(page):
    """How many clouds (more than a thousand points) the page has taken in so far."""
    return page.driver.execute_script("return window.__arrivals.filter(a => a[1].some(s => s >= 12000)).length")


# The number of the frame on show, read without laying the page out (a poll every few hundredths of a
# second beside the captures).
FRAME_SHOWN = "const m = document.body.textContent.match(/Frame (\\d+): /); return m ? Number(m[1]) : 0"


def next_frame_shown(page, after):
    """Waits for a frame numbered above `after` to show; its number and this test's clock then."""
    import time

    def shown():
        number = page.driver.execute_script(FRAME_SHOWN)
        return number > after and (number, time.monotonic())

    return page.wait_for(shown, f"a frame after frame {after}")


def continuous_run(page, seconds):
    """Runs continuous capture for about `seconds` after its first frame; the frames per second it
    captured (by the numbers of the frames shown, on this test's clock) and the clouds the page drew. Both
    ends are taken as a new frame shows: the page shows the newest frame about once a second, and a number
    read at any moment is up to a second old."""
    import time

    page.click("Cool", folder="Virtual device")  # a long run must not overheat the projector
    page.wait_for_status("cool: done")
    before = frames_shown(page)
    page.driver.execute_script("window.__fences = false")  # the draws' finishing times are not needed here
    try:
        page.click("Continuous")
        start_frame, started = next_frame_shown(page, before)
        taken = clouds_taken(page)
        time.sleep(seconds)
        end_frame, ended = next_frame_shown(page, page.driver.execute_script(FRAME_SHOWN))
    finally:
        page.driver.execute_script("window.__fences = true")
    rate = (end_frame - start_frame) / (ended - started)
    taken = clouds_taken(page) - taken
    # The frame said is the frame whose cloud is on show, thinned to the budget of continuous runs.
    text = page.text()
    during = caption(page)
    page.click("Stop")
    assert re.search(r"Frame (\d+): ", text).group(1) == re.search(r"Frame (\d+)'s cloud", text).group(1)
    assert during[0] <= int(page.control("Points at most, continuous").get_attribute("value")) < during[2]
    page.wait_for(lambda: not page.driver.execute_script(
        "return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Capture').disabled"),
        "the run to stop")
    # The run's last frame is drawn again with the budget of single captures.
    page.wait_for(lambda: caption(page)[0] > during[0] and "while capturing continuously" not in page.text(),
                  "the last frame's cloud with Points at most")
    truth_median(page)  # the last frame's truth map follows, and the viewer is idle again
    return rate, taken


ROUNDS, RUN_SECONDS, ALONE_CAPTURES = 3, 8.0, 20


def test_continuous_capture_against_the_camera_alone(page):
    """Continuous capture with coded markers and the truth map on keeps capturing while the page takes
    clouds. Its rate is measured against the same camera captured alone on the same CPUs while the browser
    is paused, the two in turn, the camera alone before and after each run (the load of a shared machine
    drifts), each run set against the mean of its two neighbours. The figures (the goal is 0.8 of the
    camera alone) are printed and recorded, not asserted: a timing on a shared machine is a measurement,
    not a pass or a fail."""
    open_camera(page, "X1")
    assert page.control("Coded markers", folder="Tools").is_selected()
    assert page.control("Error against the truth", folder="Virtual device").is_selected()
    alone = [camera_alone(page, ALONE_CAPTURES)]
    runs = []
    for _ in range(ROUNDS):
        runs.append(continuous_run(page, RUN_SECONDS))
        alone.append(camera_alone(page, ALONE_CAPTURES))
    ratios = [rate / ((before + after) / 2) for (rate, _), before, after in zip(runs, alone, alone[1:])]
    ratio = float(np.median(ratios))
    record("continuous", {"frames_per_second": [round(rate, 2) for rate, _ in runs],
                          "clouds_taken_per_second": [round(taken / RUN_SECONDS, 2) for _, taken in runs],
                          "camera_alone_per_second": [round(rate, 2) for rate in alone],
                          "ratios": [round(r, 2) for r in ratios], "median_ratio": round(ratio, 2)},
           f"continuous {', '.join(f'{rate:.2f}' for rate, _ in runs)} frames/s with markers and the truth map, "
           f"the camera alone {', '.join(f'{rate:.2f}' for rate in alone)} captures/s before, between and after; "
           f"ratios {', '.join(f'{r:.2f}' for r in ratios)} (median {ratio:.2f}); clouds taken "
           f"{', '.join(f'{taken / RUN_SECONDS:.1f}' for _, taken in runs)} per second")
    assert all(rate > 0 and taken > 0 for rate, taken in runs), FIGURES[-1]


def test_an_option_changed_on_the_page_reaches_the_next_capture(page):
    open_camera(page, "X1")
    page.type_into("exposure_time_3d", 11, folder="Options")
    capture(page)
    before = saved_frame(page, "exposure-11")
    page.type_into("exposure_time_3d", 3)
    pressed, _ = capture(page)
    after = saved_frame(page, "exposure-3")
    page.type_into("exposure_time_3d", 11)
    assert (before.options["exposure_time_3d"], after.options["exposure_time_3d"]) == (11, 3)
    # A quarter of the light loses part of the dark surfaces (about 2 % of the points; captures of the same
    # exposure differ by a few hundred): fewer points, and the page draws exactly those.
    assert measured(after) < 0.99 * measured(before)
    stated = caption(page)
    check_thinning(after, points_at_most(page), stated)
    page.cloud_drawn(pressed, stated[0])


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


def test_a_continuous_run_ended_by_a_fault_keeps_its_message(page):
    """The run's last frame is drawn again when the run ends, and the failure that ended it stays said."""
    open_camera(page, "X1")
    page.click("Continuous")
    before = frames_shown(page)
    page.wait_for(lambda: frames_shown(page) > before, "a frame of the run")
    page.click("Fail next capture", folder="Virtual device")
    page.wait_for_status("Error_CaptureFailed (-14)")
    page.wait_for(lambda: "while capturing continuously" not in page.text(), "the run's last frame drawn again")
    assert "Error_CaptureFailed (-14)" in page.status()
    capture(page)  # the page and the camera work on


def truth_median(page):
    """The median error of the truth map of the frame on show (the map follows the frame's cloud)."""
    page.click("Truth error", folder="2-D views")

    def median():  # of the frame on show now: the last frame of a run may still be on its way
        pattern = rf"Frame {frames_shown(page)} against the truth:[\s\S]*?median\s*\|?\s*([0-9.]+) mm"
        return re.search(pattern, page.text())

    return float(page.wait_for(median, "the error's median").group(1))


def test_truth_error_map_tells_a_noise_free_capture(page):
    """A cool device measures the true surface without noise as closely as its factory calibration allows
    (the X1 Mini's depths about 0.38 mm long, docs/catalogue.md), and noise moves that; a warm one's
    optics move while its calibration stays, so each capture here starts cool."""
    def cool_capture():
        page.click("Cool")
        page.wait_for_status("cool: done")
        capture(page)

    open_camera(page, "X1")
    noise = page.control("Noise", folder="Virtual device")
    assert noise.is_selected()
    noise.click()
    page.wait_for_status("noise off")
    cool_capture()
    clean = truth_median(page)
    page.control("Noise").click()
    page.wait_for_status("noise on")
    cool_capture()
    noisy = truth_median(page)
    assert 0.1 < clean < 0.6 and 0.1 < noisy < 0.7 and noisy != clean


def test_values_are_checked_where_used(page):
    """A budget of 0 typed and entered, whole-number fields given 2.5 or 1e2, a plate of -3 or 10^9
    columns: each refused by name before it is used, and the viewer goes on capturing."""
    open_camera(page, "X1")
    capture(page)
    most = points_at_most(page)
    for typed, reason in (("0", "must be from 10,000 to 50,000,000, not 0;"), ("2.5", "must be a whole number, "
                          "not '2.5'"), ("1e2", "must be a whole number, not '1e2'")):
        element = page.control("Points at most")
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(typed, Keys.ENTER)
        page.wait_for_status(f"Points at most {reason}")
        assert f"the cloud keeps {most:,}" in page.status()
    continuous = page.control("Points at most, continuous")
    kept = int(continuous.get_attribute("value").replace(",", ""))
    continuous.send_keys(Keys.CONTROL, "a")
    continuous.send_keys("2.5", Keys.ENTER)
    page.wait_for_status("Points at most, continuous must be a whole number, not '2.5'")
    assert f"the cloud keeps {kept:,}" in page.status()
    page.type_into("Points at most, continuous", kept)
    capture(page)  # not stuck
    page.type_into("Points at most", most)
    for typed, reason in (("-3", "Columns must be from 2 to 100, not -3"),
                          ("1000000000", "Columns must be from 2 to 100, not 1,000,000,000"),
                          ("7.9", "Columns must be a whole number, not '7.9'")):
        page.type_into("Columns", typed, folder="Tools")
        page.click("Test accuracy")
        page.wait_for_status(reason)
    page.type_into("Columns", 4)
    page.click("Test accuracy")
    message = page.wait_for_status("accuracy test found no 4 x 5 plate: ")
    assert re.search(r"plate: \S.* \(status -?\d+\)", message), message  # the library's own reason
    page.type_into("Columns", 7)
    page.type_into("exposure_time_3d", "2.5", folder="Options")
    page.click("Capture")
    page.wait_for_status("exposure_time_3d must be a whole number, not '2.5'")
    page.type_into("exposure_time_3d", 11)
    capture(page)


@pytest.mark.parametrize("label, folder, button, name, reason", [
    ("Save frame to", "Recordings", "Save frame", "/tmp/frame.npz", "absolute names are refused"),
    ("Save frame to", "Recordings", "Save frame", "../frame.npz", "'..' is refused"),
    ("Save frame to", "Recordings", "Save frame", "link-out/frame.npz", "leads out of the working folder"),
    ("Save frame to", "Recordings", "Save frame", "theirs.npz", "theirs.npz exists and is not a file this viewer wrote"),
    ("Recording folder", "Recordings", "Open recording", "/etc", "absolute names are refused"),
    ("Recording folder", "Recordings", "Open recording", "link-out", "leads out of the working folder"),
    ("Settings file", "Options", "Save", "../settings.json", "'..' is refused"),
    ("Settings file", "Options", "Save", "theirs.json", "theirs.json exists and is not a file this viewer wrote"),
    ("Settings file", "Options", "Load", "link-out/secret.json", "leads out of the working folder"),
    ("Scene file", "Virtual device", "Load scene", "/etc/passwd", "absolute names are refused"),
    ("Scene file", "Virtual device", "Load scene", "link-out/secret.json", "leads out of the working folder"),
    ("Scene file", "Virtual device", "Load scene", "theirs.json", "theirs.json is not JSON (line 1, column 1)"),
])
def test_files_stay_in_the_working_folder(page, tmp_path_factory, label, folder, button, name, reason):
    open_camera(page, "X1")
    capture(page)
    outside = tmp_path_factory.getbasetemp() / "outside"
    outside.mkdir(exist_ok=True)
    (outside / "secret.json").write_text("secret")
    link = page.workdir / "link-out"
    if not link.is_symlink():
        link.symlink_to(outside)
    for theirs in ("theirs.npz", "theirs.json"):
        (page.workdir / theirs).write_text("their own words")
    page.type_into(label, name, folder=folder)
    page.click(button)
    message = page.wait_for_status(reason)
    assert "Error" in message and str(outside) not in message and "secret" not in message.replace(name, "")
    assert "their own words" not in message
    assert sorted(p.name for p in outside.iterdir()) == ["secret.json"]
    assert (outside / "secret.json").read_text() == "secret"
    assert all((page.workdir / theirs).read_text() == "their own words" for theirs in ("theirs.npz", "theirs.json"))
    page.type_into(label, {"Save frame to": "out/frame.npz", "Recording folder": "out/recording",
                           "Settings file": "out/x1-settings.json", "Scene file": ""}[label])


ATTACK = """<!doctype html><html><body><h1>Another site</h1>
<iframe id="framed" src="{viewer}" width="800" height="500"></iframe>
<script>
window.attack = {{}};
for (const [name, address] of [["with the key", "{socket}"], ["without the key", "{bare}"]]) {{
  const socket = new WebSocket(address, ["{protocol}"]);
  socket.onopen = () => {{ window.attack[name] = "open"; socket.send(new Uint8Array([1, 2, 3])); }};
  socket.onclose = event => {{ window.attack[name] = window.attack[name] || "refused " + event.code; }};
}}
</script></body></html>"""


@pytest.fixture
def attacker(viewer_url):
    """Another site's page, served from 127.0.0.2 (another origin), that knows even the viewer's key."""
    import http.server
    import threading

    import viser

    url = viewer_url[0]
    page = ATTACK.format(viewer=url, socket=url.replace("http:", "ws:", 1).rstrip("/"),
                         bare=url[:url.index("/", len("http://"))].replace("http:", "ws:", 1),
                         protocol=f"viser-v{viser.__version__}").encode()

    class Site(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.2:{server.server_address[1]}/"
    server.shutdown()


def test_another_site_gets_nothing(page, viewer_url, attacker):
    """Another origin's page opens websockets to the viewer (with its key and without), frames the viewer's
    page and has the user click into it; a rebound host name opens the viewer's address. All refused: the
    viewer's own page shows what it showed, and works on."""
    from selenium.webdriver.common.action_chains import ActionChains

    from conftest import REBOUND

    open_camera(page, "X1")
    capture(page)
    before, status = frames_shown(page), page.status()
    driver, own = page.driver, page.driver.current_window_handle
    driver.switch_to.new_window("tab")
    try:
        driver.get(attacker)
        attempts = page.wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
            driver.execute_script("return window.attack")), "both websockets to end")
        assert all(outcome.startswith("refused") for outcome in attempts.values()), attempts
        framed = driver.find_element("id", "framed")
        ActionChains(driver).move_to_element(framed).click().perform()  # a click lured onto the frame
        driver.switch_to.frame(framed)
        assert "Capture" not in driver.execute_script("return document.body ? document.body.innerText : ''")
        driver.switch_to.default_content()
        port_and_path = viewer_url[0].split("127.0.0.1", 1)[1]
        driver.get(f"http://{REBOUND}{port_and_path}")
        assert "Forbidden" in driver.execute_script("return document.body.innerText")
    finally:
        driver.close()
        driver.switch_to.window(own)
    assert frames_shown(page) == before and page.status() == status
    capture(page)
    page.screenshot(OUT / "viewer-after-attack.png")
