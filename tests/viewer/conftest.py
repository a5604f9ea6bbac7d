"""The viewer's suite: the viewer runs as a user starts it (`python -m zemb.viewer`) in a child process on
the virtual library, and a real headless Chromium, driven by selenium through Debian's chromedriver,
works the page."""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "product")).resolve()
# The working tree's zemb first, then PyZemb and its library from the build.
sys.path.insert(0, str(MODULE_DIR))
sys.path.insert(0, str(ROOT / "python"))
CHROMIUM, CHROMEDRIVER = shutil.which("chromium"), shutil.which("chromedriver")
OUT = ROOT / "out"
FIGURES = []  # what the page tests measured, shown after the run


def pytest_terminal_summary(terminalreporter):
    if FIGURES:
        terminalreporter.section("the viewer's page, measured")
        for line in FIGURES:
            terminalreporter.write_line(line)

# What WebGL really does, on the page's clock: every drawArrays of points (when issued, how many, and when
# the GPU had finished it, by a fence polled between tasks), every buffer upload (when, how many bytes),
# and every press of the mouse button (when the page received it).
DRAW_HOOK = """
window.__pointDraws = [];
window.__uploads = [];
window.__presses = [];
document.addEventListener('pointerdown', e => window.__presses.push(e.timeStamp), true);
for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
  const draw = proto.drawArrays;
  proto.drawArrays = function (mode, first, count) {
    const result = draw.call(this, mode, first, count);
    if (mode === this.POINTS) {
      const entry = [performance.now(), count, null];
      window.__pointDraws.push(entry);
      if (this.fenceSync) {
        const gl = this, fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
        const poll = () => {
          if (gl.getSyncParameter(fence, gl.SYNC_STATUS) !== gl.SIGNALED) return setTimeout(poll, 5);
          entry[2] = performance.now();
          gl.deleteSync(fence);
        };
        setTimeout(poll, 0);
      }
    }
    return result;
  };
  for (const [name, at] of [['bufferData', 1], ['bufferSubData', 2]]) {
    const upload = proto[name];
    proto[name] = function (...args) {
      if (args[at] && args[at].byteLength) window.__uploads.push([performance.now(), args[at].byteLength]);
      return upload.apply(this, args);
    };
  }
}
"""

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="module")
def viewer_url(tmp_path_factory):
    """A viewer started from the command line; its URL. The child's own folder keeps what it saves."""
    port = free_port()
    workdir = tmp_path_factory.mktemp("viewer")
    inherited = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    paths = [str(ROOT / "python"), str(MODULE_DIR)] + inherited
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(paths), HOME=str(workdir))
    log = open(workdir / "viewer.log", "w")
    child = subprocess.Popen([sys.executable, "-m", "zemb.viewer", "--port", str(port), "--no-browser"],
                             cwd=workdir, env=environment, stdout=log, stderr=subprocess.STDOUT)
    url = f"http://127.0.0.1:{port}/"
    started = time.monotonic()
    while True:
        try:
            urllib.request.urlopen(url, timeout=1).read()
            break
        except OSError:
            if child.poll() is not None or time.monotonic() - started > 30:
                child.kill()
                pytest.fail(f"the viewer did not serve {url}: {(workdir / 'viewer.log').read_text()}")
            time.sleep(0.1)
    yield url, workdir, time.monotonic() - started
    child.terminate()
    try:
        assert child.wait(timeout=30) == 0, (workdir / "viewer.log").read_text()
    finally:
        child.kill()
        log.close()


@pytest.fixture(scope="module")
def browser():
    if not (CHROMIUM and CHROMEDRIVER):
        pytest.skip("Debian's chromium and chromium-driver are not installed (make test installs them)")
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # WebGL without a GPU: ANGLE on SwiftShader, the software renderer Chromium ships.
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--use-angle=swiftshader",
                     "--enable-unsafe-swiftshader", "--window-size=1600,1000"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": DRAW_HOOK})
    yield driver
    driver.quit()


@pytest.fixture(scope="module")
def page(viewer_url, browser):
    from page import Page

    url, workdir, _ = viewer_url
    browser.get(url)
    viewer_page = Page(browser, workdir)
    viewer_page.wait_for_text("device(s) found")
    return viewer_page
