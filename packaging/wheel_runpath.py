"""Gives the repaired wheel's module a RUNPATH again.

auditwheel sets every search path it writes as a DT_RPATH, which the dynamic loader searches before
LD_LIBRARY_PATH, so a vendor's libZemb.so.1 could never replace the bundled virtual one. This rewrites
the module's path as a DT_RUNPATH (searched after LD_LIBRARY_PATH) and the wheel's RECORD to match.

    python packaging/wheel_runpath.py WHEEL PATCHELF
"""
import base64
import hashlib
import pathlib
import subprocess
import sys
import tempfile
import zipfile

# Where the wheel keeps the virtual library, relative to the module (CMakeLists.txt says the same).
MODULE_RUNPATH = "$ORIGIN/zemb_virtual/lib"


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(wheel: pathlib.Path, patchelf: str) -> None:
    with zipfile.ZipFile(wheel) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    modules = [info.filename for info, _ in entries
               if "/" not in info.filename and info.filename.startswith("PyZemb.") and info.filename.endswith(".so")]
    if len(modules) != 1:
        sys.exit(f"{wheel}: expected one PyZemb module at the top, found {modules}")
    with tempfile.TemporaryDirectory() as folder:
        module = pathlib.Path(folder) / "module.so"
        module.write_bytes(dict((info.filename, data) for info, data in entries)[modules[0]])
        subprocess.run([patchelf, "--set-rpath", MODULE_RUNPATH, str(module)], check=True)
        patched = module.read_bytes()
    rewritten = []
    for info, data in entries:
        if info.filename == modules[0]:
            data = patched
        elif info.filename.endswith(".dist-info/RECORD"):
            lines = [record_line(modules[0], patched) if line.startswith(modules[0] + ",") else line
                     for line in data.decode().splitlines()]
            data = ("\n".join(lines) + "\n").encode()
        rewritten.append((info, data))
    partial = wheel.with_suffix(".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in rewritten:
            target.writestr(info, data)
    partial.replace(wheel)


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]), sys.argv[2])
