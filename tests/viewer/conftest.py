"""The viewer's suite: the viewer runs as a user starts it (`python -m zemb.viewer`) in a child process on
the virtual library, and a real headless Chromium, driven by selenium through Debian's chromedriver,
works the page."""
import os
import pathlib
import re
import shutil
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
REBOUND = "rebound.example"
FIGURES = []  # what the page tests measured, shown after the run
# The viewer and the browser run on two CPUs, as on a two-core computer (the goals are set for one).
_ALLOWED = sorted(os.sched_getaffinity(0))
TWO_CPUS = ",".join(str(c) for c in _ALLOWED[:2]) if shutil.which("taskset") and len(_ALLOWED) > 2 else None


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
window.__links = 0;
window.__arrivals = [];
document.addEventListener('pointerdown', e => window.__presses.push(e.timeStamp), true);
// What the websocket's worker hands the page (when the page takes it in, the sizes of its float32
// arrays): the page's websocket lives in a worker, and its messages reach the page as these events.
const floatSizes = (value, found, depth) => {
  if (value instanceof Float32Array) found.push(value.byteLength);
  else if (value && typeof value === 'object' && depth < 6 && !ArrayBuffer.isView(value) &&
           !(value instanceof ArrayBuffer))
    for (const key in value) floatSizes(value[key], found, depth + 1);
  return found;
};
const PageWorker = window.Worker;
window.Worker = class extends PageWorker {
  constructor(...args) {
    super(...args);
    this.addEventListener('message', e => {
      const sizes = floatSizes(e.data, [], 0);
      if (sizes.length) window.__arrivals.push([performance.now(), sizes]);
    });
  }
};
for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
  const draw = proto.drawArrays;
  proto.drawArrays = function (mode, first, count) {
    const result = draw.call(this, mode, first, count);
    if (mode === this.POINTS) {
      const entry = [performance.now(), count, null];
      window.__pointDraws.push(entry);
      // window.__fences = false leaves the finishing time out: each poll is a round trip to the GPU
      // process, which a page on its own does not make.
      if (this.fenceSync && window.__fences !== false) {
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
  const link = proto.linkProgram;
  proto.linkProgram = function (program) {
    window.__links += 1;
    return link.call(this, program);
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

def start_viewer(workdir, *arguments, cpus=None, prelude=None):
    """`python -m zemb.viewer --no-browser *arguments` started in `workdir` (on the CPUs `cpus` only, when
    given; after the Python code `prelude`, when given), its output going to viewer.log there; the child
    process."""
    inherited = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
    paths = [str(ROOT / "python"), str(MODULE_DIR)] + inherited
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(paths), HOME=str(workdir))
    pinned = ["taskset", "--cpu-list", cpus] if cpus else []
    with open(workdir / "viewer.log", "w") as log:
        command = (["-m", "zemb.viewer"] if prelude is None else
                   ["-c", f"{prelude}\nimport runpy\nrunpy.run_module('zemb.viewer', run_name='__main__', alter_sys=True)"])
        return subprocess.Popen(pinned + [sys.executable, *command, "--no-browser", *arguments],
                                cwd=workdir, env=environment, stdout=log, stderr=subprocess.STDOUT)


def printed_url(child, workdir, timeout=30):
    """The address the viewer printed, once it serves its page there."""
    started = time.monotonic()
    while True:
        found = re.search(r"PyZemb viewer on (\S+) ", (workdir / "viewer.log").read_text())
        if found:
            return found.group(1)
        if child.poll() is not None or time.monotonic() - started > timeout:
            child.kill()
            pytest.fail(f"the viewer printed no address: {(workdir / 'viewer.log').read_text()}")
        time.sleep(0.05)


def stop_viewer(child, workdir):
    child.terminate()
    try:
        assert child.wait(timeout=30) == 0, (workdir / "viewer.log").read_text()
    finally:
        child.kill()


@pytest.fixture(scope="module")
def viewer_url(tmp_path_factory):
    """A viewer started from the command line in a folder of its own, its working folder (on two CPUs
    where the machine has them: the figures the tests report are those of a two-core computer); its URL,
    that folder and the seconds it took to serve."""
    workdir = tmp_path_factory.mktemp("viewer")
    started = time.monotonic()
    child = start_viewer(workdir, cpus=TWO_CPUS)
    url = printed_url(child, workdir)
    urllib.request.urlopen(url, timeout=10).read()
    yield url, workdir, time.monotonic() - started
    stop_viewer(child, workdir)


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
                     "--enable-unsafe-swiftshader", "--window-size=1600,1000",
                     # A name that resolves to the viewer's address, as DNS rebinding makes one.
                     f"--host-resolver-rules=MAP {REBOUND} 127.0.0.1"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    # Started on the viewer's two CPUs: the driver's browser inherits them.
    allowed = os.sched_getaffinity(0)
    if TWO_CPUS:
        os.sched_setaffinity(0, {int(c) for c in TWO_CPUS.split(",")})
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    finally:
        os.sched_setaffinity(0, allowed)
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
