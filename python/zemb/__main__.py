"""python -m zemb record --serial SN --count N [--x2] [--compress] [--options FILE] DIR"""
from __future__ import annotations

import argparse
import sys
from typing import Optional, Sequence

from .errors import ZembError
from .recording import options_file, record


def main(arguments: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m zemb", description="Tools of the zemb camera layer.")
    commands = parser.add_subparsers(dest="command", required=True)
    recorder = commands.add_parser("record", help="capture frames into a directory, one .npz file each")
    recorder.add_argument("--serial", required=True, help="serial number of the device")
    recorder.add_argument("--count", required=True, type=int, help="how many frames to capture")
    recorder.add_argument("--x2", action="store_true", help="open the device as an X2 (default: X1)")
    recorder.add_argument("--compress", action="store_true",
                          help="write compressed frames (deflated, maps in float32, empty maps left out)")
    recorder.add_argument("--options", metavar="FILE",
                          help="capture with these options: a camera settings file (SaveSettingToFile) or a JSON "
                               "object of options as zemb.options_to_dict gives them")
    recorder.add_argument("directory", help="where the frames go (made when missing)")
    options = parser.parse_args(arguments)
    try:
        values, settings = options_file(options.options) if options.options else (None, None)
        for path in record(options.serial, options.count, options.directory, x2=options.x2, options=values,
                           compress=options.compress, settings_file=settings):
            print(path)
    except (ZembError, OSError, ValueError) as error:
        print(f"python -m zemb record: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
