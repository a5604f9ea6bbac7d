"""Python code run in a child interpreter with the built module, for behaviour that once ended the process
with a signal: the child must end by itself and report what it saw as JSON."""
import json
import os
import subprocess
import sys
import textwrap

from conftest import MODULE_DIR, ROOT

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"

PRELUDE = f"""
import json, sys, threading, time
import numpy
import PyZemb as z
from zemb_virtual import cameras as hardware
assert z.SystemInit()

def x1():
    cam = z.X1.Create(z.SystemFindDevice("{X1_MINI}"))
    assert cam.Open() and cam.Capture(), z.GetLastErrorMessage()
    return cam

def x2():
    cam = z.X2.Create(z.SystemFindDevice("{X2_PRO}"))
    assert cam.Open() and cam.OpenProtectiveCoverAsync()
    hardware.advance_clock(5.0)
    assert cam.Capture(), z.GetLastErrorMessage()
    return cam
"""


def run_child(code, timeout=120):
    """What the child printed as JSON; the child must end by itself, within `timeout`, with status 0."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(MODULE_DIR), str(ROOT / "python")]))
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(PRELUDE) + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=timeout, env=env)
    assert result.returncode == 0, f"the child ended with status {result.returncode}:\n{result.stderr}"
    return json.loads(result.stdout)


