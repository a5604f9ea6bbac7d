"""Command line of the viewer: serves the page on 127.0.0.1 until interrupted."""
from __future__ import annotations

import argparse
import os
import pathlib
import signal
import sys
import threading
import webbrowser
from typing import List, Optional

from .cloud import FEWEST_POINTS_AT_MOST, POINT_BUDGET
from .folder import WorkingFolder
from .gate import Door, PortTaken, listen

# From Ctrl-C or SIGTERM to the forced end of the process, well inside the second a user may wait (the
# exit itself takes time on a loaded machine): a capture or a truth render under way is not
# waited for past it (the library is then left to the process's end, which frees the devices too).
STOP_SECONDS = 0.5


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="zemb-viewer", description="PyZemb's viewer: a local web page to "
                                     "open devices, capture, and look at images, maps and point clouds.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default 0: a free one, printed)")
    parser.add_argument("--folder", type=pathlib.Path, default=pathlib.Path.cwd(), metavar="DIR",
                        help="the working folder: the page reads and writes files only inside it (default: "
                             "the folder the viewer is started in)")
    parser.add_argument("--no-browser", action="store_true", help="do not open a browser on the page")
    parser.add_argument("--points-at-most", type=int, default=POINT_BUDGET, metavar="N",
                        help=f"points the 3-D view draws at most; a cloud with more is thinned for display "
                             f"(default {POINT_BUDGET:,}, for browsers drawing in software; with a graphics card "
                             f"1400000 shows a whole X1 Mini frame); 'Points at most' on the page changes it")
    arguments = parser.parse_args(argv)
    if not 0 <= arguments.port < 65536:
        parser.error(f"port {arguments.port} is not between 0 and 65535")
    if arguments.points_at_most < FEWEST_POINTS_AT_MOST:
        parser.error(f"--points-at-most {arguments.points_at_most} is below {FEWEST_POINTS_AT_MOST:,}")
    try:
        folder = WorkingFolder(arguments.folder)
    except OSError as error:
        parser.error(str(error))
    try:
        listener = listen(arguments.port)
    except PortTaken as error:
        parser.error(str(error))
    door = Door(listener.getsockname()[1])

    from .app import Viewer  # imports the library and viser: after the arguments are known good

    viewer = Viewer(door, listener, folder, points_at_most=arguments.points_at_most)
    print(f"PyZemb viewer on {door.url} (working folder {folder.root}; Ctrl-C to stop)", flush=True)
    if not arguments.no_browser:
        webbrowser.open(door.url)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    try:
        stop.wait()
    except KeyboardInterrupt:
        pass
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second Ctrl-C does not break off the closing
    closing = threading.Thread(target=viewer.close, name="zemb-viewer-close", daemon=True)
    closing.start()
    closing.join(STOP_SECONDS)
    if closing.is_alive():
        print("PyZemb viewer stopped with work under way", file=sys.stderr, flush=True)
        os._exit(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
