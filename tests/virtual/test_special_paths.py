"""Files at unusual paths: FIFOs and devices, symbolic links, permissions, the longest names, saves
killed part way."""
import fcntl
import os
import signal
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from conftest import LIBRARY, MODULE_DIR, ROOT, run_python

NAME_MAX = os.pathconf("/tmp", "PC_NAME_MAX")


def test_loading_from_a_fifo_is_refused_at_once(tmp_path):
    """Each load runs in a child that is killed if it waits for a writer."""
    for name in ["pipe.png", "pipe.ply", "pipe.json"]:
        os.mkfifo(tmp_path / name)
    seen = run_python(f"""
        import ctypes, json, PyZemb as z
        lib = ctypes.CDLL("{LIBRARY}")
        image = z.Image.CreateFromFile("{tmp_path}/pipe.png")
        messages = [image.IsValid(), z.GetLastErrorMessage()]
        point_map = z.PointMap.CreateFromFile("{tmp_path}/pipe.ply", z.Size(4, 3), z.PointMapUnitEnum.Millimeter)
        messages += [point_map.IsValid(), z.GetLastErrorMessage()]
        messages += [lib.zemb_virtual_load_catalogue(b"{tmp_path}/pipe.json"), z.GetLastErrorMessage()]
        print(json.dumps(messages))
    """, timeout=30)
    assert seen[0::2] == [False, False, -8]
    for message, name in zip(seen[1::2], ["pipe.png", "pipe.ply", "pipe.json"]):
        assert message.endswith(f"{tmp_path / name}': not a regular file") or \
               message.endswith(f'{tmp_path / name}": not a regular file')


def test_zemb_devices_naming_a_fifo_fails_init_at_once(tmp_path):
    os.mkfifo(tmp_path / "devices.json")
    seen = run_python("""
        import json, PyZemb as z
        print(json.dumps([z.SystemInit(), z.GetLastError(), z.GetLastErrorMessage()]))
    """, timeout=30, ZEMB_DEVICES=str(tmp_path / "devices.json"))
    assert seen[:2] == [False, -8] and seen[2].endswith('devices.json": not a regular file')


@pytest.fixture
def savers(zemb):
    """Each kind of save as save(path) -> bool, with the sources it needs; destroyed afterwards."""
    image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(4, 3))
    np.asarray(image)[:] = 7
    point_map = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(4, 3))
    np.asarray(point_map)[:] = 1.5
    yield {".png": image.SaveImage, ".ply": point_map.Save, ".pcd": point_map.Save}
    zemb.ImageDestroy(image)
    zemb.PointMapDestroy(point_map)


EXTENSIONS = [".png", ".ply", ".pcd"]


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_saving_through_a_link_writes_its_target(zemb, savers, tmp_path, extension):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / ("target" + extension)
    target.write_bytes(b"earlier content")
    link, dangling = tmp_path / ("link" + extension), tmp_path / ("dangling" + extension)
    link.symlink_to(os.path.join("data", target.name))
    dangling.symlink_to(os.path.join("data", "new" + extension))
    assert savers[extension](str(link)) is True and savers[extension](str(dangling)) is True, \
        zemb.GetLastErrorMessage()
    assert link.is_symlink() and dangling.is_symlink()
    assert target.read_bytes() != b"earlier content"
    assert (tmp_path / "data" / ("new" + extension)).read_bytes() == target.read_bytes()
    assert sorted(p.name for p in (tmp_path / "data").iterdir()) == sorted(["new" + extension, target.name])


def _special_files(tmp_path):
    """(path, test of its kind) of a FIFO, a directory and, where this process may make one, a character
    device like /dev/null."""
    made = [(tmp_path / "fifo", stat.S_ISFIFO), (tmp_path / "directory", stat.S_ISDIR)]
    os.mkfifo(made[0][0])
    made[1][0].mkdir()
    try:
        os.mknod(tmp_path / "null", stat.S_IFCHR | 0o666, os.makedev(1, 3))
        made.append((tmp_path / "null", stat.S_ISCHR))
    except PermissionError:
        pass
    return made


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_a_path_that_is_no_regular_file_is_refused_and_left_alone(zemb, savers, tmp_path, extension):
    for path, is_kind in _special_files(tmp_path):
        named = path.with_name(path.name + extension)
        path.rename(named)
        assert savers[extension](str(named)) is False
        assert zemb.GetLastErrorMessage().endswith(f"{named}': not a regular file")
        assert is_kind(os.lstat(named).st_mode)
        link = tmp_path / ("link-to-" + named.name)
        link.symlink_to(named)
        assert savers[extension](str(link)) is False and link.is_symlink() and is_kind(os.lstat(named).st_mode)


@pytest.mark.parametrize("extension", EXTENSIONS)
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o755])
def test_an_existing_file_keeps_its_mode(zemb, savers, tmp_path, extension, mode):
    path = tmp_path / ("kept" + extension)
    path.write_bytes(b"earlier content")
    path.chmod(mode)
    assert savers[extension](str(path)) is True
    assert stat.S_IMODE(path.stat().st_mode) == mode and path.read_bytes() != b"earlier content"


@pytest.mark.parametrize("extension", EXTENSIONS)
def test_the_longest_names_can_be_saved_to_new_or_replaced(zemb, savers, tmp_path, extension):
    path = tmp_path / ("n" * (NAME_MAX - len(extension)) + extension)
    for _ in range(2):
        assert savers[extension](str(path)) is True, zemb.GetLastErrorMessage()
    assert [p.name for p in tmp_path.iterdir()] == [path.name]
    if extension == ".png":
        loaded = zemb.Image.CreateFromFile(str(path))
        assert (np.asarray(loaded) == 7).all()
        zemb.ImageDestroy(loaded)


# Each kind of save as a child runs it, saving to sys.argv[1]: PointMap.Save and the camera's
# SaveSettingToFile in the library, zemb.Frame.save in Python.
KILLED_SAVES = {
    "cloud.ply": """
        import sys, PyZemb as z
        point_map = z.PointMapCreate(z.PointMapTypeEnum.PointsNormals, z.Size(64, 48))
        assert point_map.Save(sys.argv[1], z.PointMapUnitEnum.Millimeter, False), z.GetLastErrorMessage()
    """,
    "settings.json": """
        import sys, PyZemb as z
        assert z.SystemInit()
        camera = z.X1.Create(z.SystemFindDevice("ZX1M2103A017"))
        assert camera.Open() and camera.SaveSettingToFile(sys.argv[1]), z.GetLastErrorMessage()
    """,
    "frame.npz": """
        import sys, numpy, zemb
        zeros = numpy.zeros
        zemb.Frame(kind="X1", image=zeros((48, 64), numpy.uint8), points=zeros((48, 64, 3)), depth=zeros((48, 64)),
                   confidence=zeros((48, 64)), intrinsics=numpy.eye(3), distortion=zeros(5),
                   extrinsics=numpy.eye(4), device={}, options={}, timestamp=0.0).save(sys.argv[1])
    """,
}
KILL_POINTS = MODULE_DIR.parent / "test_tools" / "libkill_points.so"

# (step at which the save is killed, whether the file system offers unnamed files, whether a file stands
# at the path): every step each save passes through. Killed before its new file has a name, a save
# leaves nothing; killed once it has one (about to be renamed into place, or named throughout where
# the file system has no unnamed files), it leaves a hidden temporary that the next save removes.
KILL_CASES = [("write", True, False), ("write", True, True), ("link", True, False), ("link", True, True),
              ("rename", True, True), ("write", False, True), ("rename", False, False), ("rename", False, True)]


def save_in_child(name, path, **kill):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(ROOT / "python"), str(MODULE_DIR)]),
               PYTHONDONTWRITEBYTECODE="1", **kill)
    if kill:
        env["LD_PRELOAD"] = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(KILL_POINTS)]))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(KILLED_SAVES[name]), str(path)], env=env,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("name", KILLED_SAVES)
@pytest.mark.parametrize("step, unnamed, existing", KILL_CASES)
def test_a_killed_save_leaves_the_file_as_it_was(tmp_path, name, step, unnamed, existing):
    path = tmp_path / name
    if existing:
        path.write_bytes(b"earlier content")
    killed = save_in_child(name, path, ZEMB_KILL_AT=step, ZEMB_KILL_DIR=str(tmp_path),
                           ZEMB_NO_TMPFILE="0" if unnamed else "1")
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    assert (path.read_bytes() if path.exists() else None) == (b"earlier content" if existing else None)
    left = sorted(p.name for p in tmp_path.iterdir() if p != path)
    named = step == "rename" or not unnamed
    assert len(left) == named and all(n.startswith(".zemb-") and n.endswith(".tmp") for n in left), left
    again = save_in_child(name, path)
    assert again.returncode == 0, again.stderr
    assert [p.name for p in tmp_path.iterdir()] == [name] and path.read_bytes() != b"earlier content"


def test_a_save_leaves_the_temporaries_of_saves_under_way_alone(tmp_path):
    """Only a temporary that no save holds is removed: one still locked by its save stays."""
    path = tmp_path / "cloud.ply"
    killed = save_in_child("cloud.ply", path, ZEMB_KILL_AT="rename", ZEMB_NO_TMPFILE="1")
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    (stale,) = [p for p in tmp_path.iterdir() if p != path]
    held = stale.with_name(stale.name.replace(".tmp", "9.tmp"))
    stale.rename(held)
    with open(held, "rb") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX)
        assert save_in_child("cloud.ply", path).returncode == 0
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted([held.name, path.name])
    assert save_in_child("cloud.ply", path).returncode == 0
    assert [p.name for p in tmp_path.iterdir()] == [path.name]
