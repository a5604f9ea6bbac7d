"""The wheel that `make wheel` builds (PYZEMB_WHEEL_DIR names its folder), installed into a fresh virtual
environment with nothing else: it must bring every shared library it needs but the system's own."""
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import zipfile

import pytest

WHEEL_DIR = pathlib.Path(os.environ.get("PYZEMB_WHEEL_DIR", pathlib.Path(__file__).resolve().parents[2] / "dist"))
VENV_BIN = pathlib.Path(sys.executable).parent


@pytest.fixture(scope="module")
def wheel():
    wheels = sorted(WHEEL_DIR.glob("*.whl"))
    assert len(wheels) == 1, f"expected one wheel in {WHEEL_DIR} (make wheel), found {wheels}"
    return wheels[0]


@pytest.fixture(scope="module")
def fresh(tmp_path_factory, wheel):
    """The python of a new virtual environment with the wheel installed, from the wheel file alone."""
    root = tmp_path_factory.mktemp("fresh")
    subprocess.run([sys.executable, "-m", "venv", str(root / "env")], check=True)
    python = root / "env" / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-index", "--no-deps", str(wheel)], check=True,
                   capture_output=True)
    return python


def clean_environment():
    """This process's environment without anything that could lead the child to the build tree."""
    return {name: value for name, value in os.environ.items()
            if name not in ("PYTHONPATH", "LD_LIBRARY_PATH", "LD_PRELOAD", "PYZEMB_DIR", "ZEMB_DEVICES")}


def test_auditwheel_reports_a_manylinux_tag(wheel):
    shown = subprocess.run([str(VENV_BIN / "auditwheel"), "show", str(wheel)], capture_output=True, text=True,
                           check=True).stdout
    assert "manylinux_" in wheel.name and "manylinux_" in " ".join(shown.split())


def test_installed_wheel_imports_and_lists_devices_with_its_own_libraries(fresh, tmp_path):
    result = subprocess.run([str(fresh), "-c", textwrap.dedent("""
        import json, PyZemb
        assert PyZemb.SystemInit(), PyZemb.GetLastErrorMessage()
        status, devices = PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All)
        names = [device.GetDeviceInfo()[1].name for device in devices]
        PyZemb.SystemShutdown()
        libraries = sorted({line.split()[-1] for line in open("/proc/self/maps") if ".so" in line.split()[-1]})
        print(json.dumps({"module": PyZemb.__file__, "status": status, "names": names, "libraries": libraries}))
    """)], cwd=tmp_path, env=clean_environment(), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout)
    site = str(fresh.parent.parent)
    assert seen["module"].startswith(site) and seen["status"] == 0 and len(seen["names"]) >= 2
    by_name = {pathlib.Path(path).name.split(".so")[0].split("-")[0]: path for path in seen["libraries"]}
    assert by_name["libZemb"].startswith(site) and by_name["libpng16"].startswith(site)


def test_installed_stub_serves_mypy(fresh, tmp_path):
    program = tmp_path / "use.py"
    program.write_text(textwrap.dedent("""
        import PyZemb

        size: PyZemb.Size = PyZemb.Size(640, 480)
        normals: PyZemb.NormalData = PyZemb.PointMap().GetNormalDataPtr()
        width: int = size.width
        wrong: str = size.height
    """))
    result = subprocess.run([str(VENV_BIN / "mypy"), "--strict", "--no-incremental", "--python-executable",
                             str(fresh), str(program)], capture_output=True, text=True, cwd=tmp_path,
                            env=clean_environment())
    # Exactly the one deliberate mistake: the stub was found and read from the installed wheel.
    assert result.returncode == 1 and "use.py:7: error: Incompatible types in assignment" in result.stdout
    assert "Found 1 error" in result.stdout, result.stdout


def test_wheel_ships_the_zemb_layer_and_the_zip_reader_of_replay(wheel):
    import zipfile

    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    assert {"zemb/__init__.py", "zemb/__main__.py", "zemb/py.typed"} <= set(names)
    # The virtual library reads recorded frames through libzip, which auditwheel copies into the wheel.
    assert any(pathlib.PurePosixPath(name).name.startswith("libzip") for name in names), names


def test_metadata_and_files_say_what_the_wheel_needs(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        (metadata_name,) = [name for name in names if name.endswith(".dist-info/METADATA")]
        metadata = archive.read(metadata_name).decode()
    fields = [line.split(": ", 1) for line in metadata.splitlines() if ": " in line]
    requires = [value for key, value in fields if key == "Requires-Dist"]
    assert any(value.replace(" ", "").startswith("numpy") for value in requires), requires
    (python,) = [value for key, value in fields if key == "Requires-Python"]
    tag = re.search(r"-cp3(\d+)-", wheel.name).group(1)
    assert python == f">=3.{tag}"
    (licence,) = [value for key, value in fields if key == "License"]
    assert licence.startswith("Proprietary")
    assert "zemb_virtual/py.typed" in names and "py.typed" not in names
    assert "PyZemb.pyi" in names and "PyZemb-stubs/__init__.pyi" in names



ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_PRODUCT = pathlib.Path(os.environ.get("PYZEMB_DIR", ROOT / "build" / "product")).resolve()
# The recording double stands in for a vendor's camera library: another libZemb.so.1 with the same interface.
FAKE_LIBRARY = pathlib.Path(os.environ.get("PYZEMB_FAKE_LIBRARY", ROOT / "build" / "fake" / "libZemb.so.1"))

WHICH_LIBRARY = textwrap.dedent("""
    import json, PyZemb, zemb
    try:
        import zemb_virtual
        refusal = None
    except ImportError as error:
        refusal = str(error)
    print(json.dumps({"version": PyZemb.GetVersion(), "path": zemb.library_path(), "refusal": refusal}))
""")


@pytest.fixture(scope="module")
def vendor_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("vendor")
    (folder / "libZemb.so.1").write_bytes(FAKE_LIBRARY.read_bytes())
    return folder


def numpy_floor():
    import tomllib

    (requirement,) = [d for d in tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["dependencies"]
                      if d.startswith("numpy")]
    return requirement.split(">=")[1]


@pytest.fixture(scope="module")
def oldest_numpy(tmp_path_factory, wheel):
    """The python of a new virtual environment holding the oldest NumPy the wheel allows, and the wheel."""
    root = tmp_path_factory.mktemp("oldest-numpy")
    subprocess.run([sys.executable, "-m", "venv", str(root / "env")], check=True)
    python = root / "env" / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "-q", f"numpy=={numpy_floor()}"], check=True,
                   capture_output=True)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-index", "--no-deps", str(wheel)], check=True,
                   capture_output=True)
    return python


def test_the_oldest_numpy_allowed_runs_a_capture_and_a_frame_file(oldest_numpy, tmp_path):
    result = subprocess.run([str(oldest_numpy), "-c", textwrap.dedent("""
        import json, numpy, zemb, zemb_virtual
        with zemb.System(), zemb.open_x1("ZX1M2103A017") as camera:
            frame = zemb.capture(camera)
        frame.save("frame.npz")
        again = zemb.Frame.load("frame.npz")
        print(json.dumps({"numpy": numpy.__version__, "measured": float(numpy.isfinite(frame.points).mean()),
                          "same": bool(numpy.array_equal(frame.points, again.points, equal_nan=True))}))
    """)], cwd=tmp_path, env=clean_environment(), capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout)
    assert seen["numpy"] == numpy_floor() and seen["measured"] > 0.5 and seen["same"]


@pytest.mark.parametrize("install", ["build", "wheel"])
def test_ld_library_path_chooses_the_camera_library(install, oldest_numpy, vendor_folder, tmp_path):
    python, env = (sys.executable, dict(clean_environment(), PYTHONPATH=str(BUILD_PRODUCT))) if install == "build" \
        else (str(oldest_numpy), clean_environment())
    bundled_root = str(BUILD_PRODUCT) if install == "build" else str(oldest_numpy.parent.parent)

    def which(**extra):
        result = subprocess.run([python, "-c", WHICH_LIBRARY], cwd=tmp_path, env=dict(env, **extra),
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    bundled = which()
    assert bundled["version"].endswith("(virtual)") and bundled["refusal"] is None
    assert bundled["path"].startswith(bundled_root) and bundled["path"].endswith("zemb_virtual/lib/libZemb.so.1")

    vendor = which(LD_LIBRARY_PATH=str(vendor_folder))
    assert vendor["version"] == "fake" and vendor["path"] == str(vendor_folder / "libZemb.so.1")
    assert str(vendor_folder / "libZemb.so.1") in vendor["refusal"] and "virtual" in vendor["refusal"]


def test_installed_zemb_package_holds_the_option_table(fresh, tmp_path):
    """The capture option table is data inside the installed zemb package (found without importing zemb,
    which needs numpy, not installed here)."""
    result = subprocess.run([str(fresh), "-c", textwrap.dedent("""
        import importlib.util, json, pathlib
        (package,) = importlib.util.find_spec("zemb").submodule_search_locations
        path = pathlib.Path(package) / "capture_options.json"
        table = json.loads(path.read_text())
        print(json.dumps({"path": str(path), "kinds": {kind: len(table[kind]) for kind in ("X1", "X2")}}))
    """)], cwd=tmp_path, env=clean_environment(), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    seen = json.loads(result.stdout)
    assert seen["path"].startswith(str(fresh.parent.parent))
    assert seen["kinds"]["X1"] > 30 and seen["kinds"]["X2"] > seen["kinds"]["X1"]
