"""The viewer's page as a test works it: controls found by their labels, the status line, and what
WebGL drew and when."""
import time

from selenium.webdriver.common.keys import Keys

# The innermost visible element showing exactly this text, or the button holding it: buttons, tabs and
# folder titles alike.
TARGET = """
const want = arguments[0];
const shown = e => e.offsetParent !== null || e.getClientRects().length > 0;
const found = [...document.querySelectorAll('body *')].filter(
  e => e.textContent.trim() === want && shown(e) && ![...e.children].some(c => c.textContent.trim() === want));
if (!found.length) return null;
const target = found.map(e => e.closest('button')).find(b => b) || found[0];
target.scrollIntoView({block: 'center'});
return target;
"""

# A control by the text of its label (labels may break long names with invisible characters).
CONTROL = """
const bare = text => text.replace(/[\\s\\u200b\\u00ad]/g, '');
const want = bare(arguments[0]);
const label = [...document.querySelectorAll('label')].find(l => bare(l.textContent) === want);
if (!label) return null;
for (let row = label.parentElement; row; row = row.parentElement) {
  const input = row.querySelector('input:not([type=hidden]), textarea');
  if (input) return input;
}
return null;
"""


class Page:
    def __init__(self, driver, workdir):
        self.driver, self.workdir = driver, workdir

    def text(self):
        return self.driver.execute_script("return document.body.innerText")

    def wait_for(self, condition, what, timeout=120.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = condition()
            if found:
                return found
            time.sleep(0.05)
        raise AssertionError(f"waited {timeout} s for {what}; the page shows:\n{self.text()[:3000]}")

    def wait_for_text(self, text, timeout=120.0):
        return self.wait_for(lambda: text in self.text(), repr(text), timeout)

    def status(self):
        """The status line, without its "Status:" label."""
        for line in self.text().splitlines():
            if line.startswith("Status: "):
                return line[len("Status: "):]
        return ""

    def wait_for_status(self, part, timeout=120.0):
        return self.wait_for(lambda: part in self.status() and self.status(), f"status with {part!r}", timeout)

    def click(self, label, folder=None):
        """Clicks, as a mouse does, the button (tab, folder title) showing `label`, in `folder`, which is
        opened first when it is closed; returns the page's clock (ms) when the button went down."""
        target = self.driver.execute_script(TARGET, label)
        if target is None and folder is not None:
            self.click(folder)
            target = self.wait_for(lambda: self.driver.execute_script(TARGET, label), f"{label!r} to show", 30)
        assert target is not None, f"nothing on the page shows {label!r}"
        from selenium.common.exceptions import ElementClickInterceptedException, ElementNotInteractableException

        deadline = time.monotonic() + 30
        # A folder that has just opened takes a moment to let its controls be clicked: until its opening
        # transition ends, a control is still clipped, or the next folder's title still lies over it (the
        # driver then clicks nothing and says so).
        while True:
            try:
                target.click()
                return self.driver.execute_script("return window.__presses.at(-1)")
            except (ElementNotInteractableException, ElementClickInterceptedException):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def control(self, label, folder=None):
        """The input labelled `label`; its folder is opened first when it is closed."""
        element = self.wait_for(lambda: self.driver.execute_script(CONTROL, label), f"a control labelled {label!r}",
                                timeout=30)
        if folder is not None and not element.is_displayed():
            self.click(folder)
        self.wait_for(lambda: element.is_displayed() and element.rect["height"] > 0, f"{label!r} to show", timeout=30)
        time.sleep(0.3)  # the end of a folder's opening transition
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        return element

    def choose(self, label, option):
        """Picks `option` from the dropdown labelled `label`."""
        self.control(label).click()
        self.click(option)
        self.wait_for(lambda: self.control(label).get_attribute("value") == option, f"{label!r} to show {option!r}")

    def type_into(self, label, value, folder=None):
        element = self.control(label, folder)
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(str(value))
        element.send_keys(Keys.TAB)
        time.sleep(0.3)  # the value reaches the server on change

    def screenshot(self, path):
        """A PNG of the page. Through the DevTools protocol: a software-rendered page with a million points
        can take longer to paint than the driver's own screenshot waits."""
        import base64

        path.parent.mkdir(exist_ok=True)
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        path.write_bytes(base64.b64decode(shot["data"]))

    def clock(self):
        return self.driver.execute_script("return performance.now()")

    def cloud_drawn(self, since, count):
        """When WebGL first drew a cloud of `count` points uploaded after `since`: the page's clock (ms) at
        the draw call and when the GPU had finished it (the cloud is on screen)."""
        def drawn():
            uploads = [t for t, size in self.driver.execute_script("return window.__uploads")
                       if t > since and size == count * 3 * 4]  # float32 positions
            draws = [(t, done) for t, n, done in self.driver.execute_script("return window.__pointDraws")
                     if uploads and n == count and t >= uploads[0]]
            return draws[0] if draws and draws[0][1] is not None else None

        return self.wait_for(drawn, f"a cloud of {count} points drawn")

    def cloud_arrived(self, since, count):
        """When the page took in the data of a cloud of `count` points sent after `since` (page clock, ms)."""
        def arrived():
            return next((t for t, sizes in self.driver.execute_script("return window.__arrivals")
                         if t > since and count * 3 * 4 in sizes), None)

        return self.wait_for(arrived, f"the data of a cloud of {count} points")

    def console_errors(self):
        return [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def requested_urls(self):
        import json

        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls
