"""Files at unusual paths: FIFOs and devices, symbolic links, permissions, the longest names, saves
killed part way."""
import os
import signal
import stat
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

from conftest import LIBRARY, MODULE_DIR, run_python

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


SAVING_FOREVER = """
    import sys, numpy, PyZemb as z
    point_map = z.PointMapCreate(z.PointMapTypeEnum.PointsNormals, z.Size(1024, 768))
    numpy.asarray(point_map)[:] = 1.0
    print("saving", flush=True)
    while True:
        point_map.Save(sys.argv[1], z.PointMapUnitEnum.Millimeter, False)
"""


def test_a_killed_save_leaves_no_file_behind(tmp_path):
    """Ascii saves of 786,432 points take long enough that most kills land inside one."""
    path = tmp_path / "cloud.ply"
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    delays = np.random.default_rng(5).uniform(0.05, 0.6, 6)
    for delay in delays:
        child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(SAVING_FOREVER), str(path)], env=env,
                                 stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "saving\n"
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        child.stdout.close()
        assert [p.name for p in tmp_path.iterdir()] in ([], ["cloud.ply"])
