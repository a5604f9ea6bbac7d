"""Command line of the viewer: serves the page on 127.0.0.1 until interrupted."""
from __future__ import annotations

import argparse
import signal
import socket
import sys
import threading
import webbrowser
from typing import List, Optional

from .cloud import FEWEST_POINTS_AT_MOST, POINT_BUDGET


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="zemb-viewer", description="PyZemb's viewer: a local web page to "
                                     "open devices, capture, and look at images, maps and point clouds.")
    parser.add_argument("--port", type=int, default=None, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--no-browser", action="store_true", help="do not open a browser on the page")
    parser.add_argument("--points-at-most", type=int, default=POINT_BUDGET, metavar="N",
                        help=f"points the 3-D view draws at most; a cloud with more is thinned for display "
                             f"(default {POINT_BUDGET:,}, for browsers drawing in software; with a graphics card "
                             f"1400000 shows a whole X1 Mini frame); 'Points at most' on the page changes it")
    arguments = parser.parse_args(argv)
    port = arguments.port if arguments.port is not None else free_port()
    if not 0 < port < 65536:
        parser.error(f"port {port} is not between 1 and 65535")
    if arguments.points_at_most < FEWEST_POINTS_AT_MOST:
        parser.error(f"--points-at-most {arguments.points_at_most} is below {FEWEST_POINTS_AT_MOST:,}")

    from .app import Viewer  # imports the library and viser: after the arguments are known good

    viewer = Viewer(port, points_at_most=arguments.points_at_most)
    url = f"http://127.0.0.1:{viewer.server.get_port()}/"
    print(f"PyZemb viewer on {url} (Ctrl-C to stop)", flush=True)
    if not arguments.no_browser:
        webbrowser.open(url)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    try:
        stop.wait()
    except KeyboardInterrupt:
        pass
    finally:
        viewer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
