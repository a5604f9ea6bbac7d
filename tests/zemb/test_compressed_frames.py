"""Compressed frame files: smaller, read back within float32's precision by Frame.load and by the
library's replay; recordings made with options and compressed."""
import json
import os
import subprocess
import sys
import zipfile

import numpy as np
import pytest

import PyZemb
import zemb
import zemb_virtual
from conftest import X1_SERIAL, X2_SERIAL, captured_once, child_environment

MAPS = ("points", "normals", "depth", "confidence", "correspondence")
EXACT = ("image", "image_right", "intrinsics", "distortion", "extrinsics", "intrinsics_right", "distortion_right",
         "extrinsics_right")


def assert_close_frame(loaded, frame):
    """The same frame but for the maps' float32 rounding: within 1e-3 mm (relative 1e-6)."""
    for name in EXACT:
        original, copy = getattr(frame, name), getattr(loaded, name)
        assert (copy is None) == (original is None), name
        if original is not None:
            assert copy.dtype == original.dtype
            np.testing.assert_array_equal(copy, original, err_msg=name)
    for name in MAPS:
        original, copy = getattr(frame, name), getattr(loaded, name)
        assert (copy is None) == (original is None), name
        if original is not None:
            assert copy.dtype == np.float64 and copy.shape == original.shape, name
            np.testing.assert_array_equal(np.isnan(copy), np.isnan(original), err_msg=name)
            measured = np.isfinite(original)
            assert np.abs(copy[measured] - original[measured]).max(initial=0) <= 1e-3, name
            np.testing.assert_allclose(copy[measured], original[measured], rtol=1e-6, atol=1e-30, err_msg=name)
    assert (loaded.kind, loaded.device, loaded.options, loaded.timestamp, loaded.device_time) == \
        (frame.kind, frame.device, frame.options, frame.timestamp, frame.device_time)


@pytest.fixture(scope="module")
def x2_with_correspondence():
    return captured_once("X2", X2_SERIAL, correspond2d=True)


@pytest.mark.parametrize("which, absent, at_most", [
    ("x1_frame", [], 0.45),
    ("x2_frame", ["correspondence"], 0.45),  # no correspondence asked for: the map is all NaN
    ("x2_with_correspondence", [], 0.45),
])
def test_compressed_frames_are_small_and_load_close(which, absent, at_most, request, tmp_path):
    frame = request.getfixturevalue(which)
    frame.save(tmp_path / "plain.npz")
    frame.save(tmp_path / "small.npz", compress=True)
    ratio = os.path.getsize(tmp_path / "small.npz") / os.path.getsize(tmp_path / "plain.npz")
    assert ratio <= at_most
    assert_close_frame(zemb.Frame.load(tmp_path / "small.npz"), frame)
    with zipfile.ZipFile(tmp_path / "small.npz") as archive:
        assert {info.compress_type for info in archive.infolist()} == {zipfile.ZIP_DEFLATED}
    with np.load(tmp_path / "small.npz", allow_pickle=False) as archive:  # NumPy alone reads it
        description = json.loads(archive["description"].tobytes())
        assert archive["points"].dtype == np.float32
        assert set(archive.files) == set(description["arrays"]) | {"description"}
    assert (description["version"], description["compressed"], description["absent"]) == (2, True, absent)
    assert not set(absent) & set(description["arrays"])


def test_the_x1_frame_of_the_built_in_scene_compresses_to_under_045(x1_frame, tmp_path):
    """The figure the format promises, for the frame without normals that a default capture gives."""
    with zemb.System(), zemb.open_x1(X1_SERIAL) as camera:
        frame = zemb.capture(camera)
    frame.save(tmp_path / "plain.npz")
    frame.save(tmp_path / "small.npz", compress=True)
    assert os.path.getsize(tmp_path / "small.npz") <= 0.45 * os.path.getsize(tmp_path / "plain.npz")
    np.testing.assert_array_equal(zemb.Frame.load(tmp_path / "small.npz").image, frame.image)


def rewrite(path, change):
    with np.load(path, allow_pickle=False) as archive:
        members = {name: archive[name] for name in archive.files}
    description = json.loads(members["description"].tobytes())
    change(members, description)
    members["description"] = np.frombuffer(json.dumps(description).encode(), dtype=np.uint8)
    np.savez(path, **members)  # stored: the reader goes by the description, not by how members are packed


def as_float64(members, description):
    members["points"] = members["points"].astype(np.float64)
    description["arrays"]["points"]["dtype"] = "float64"


def absent_but_stored(members, description):
    description["absent"] = ["correspondence"]


def absent_and_missing(members, description):
    del members["correspondence"], description["arrays"]["correspondence"]
    description["absent"] = []


@pytest.fixture(scope="module")
def compressed_x2(x2_with_correspondence, tmp_path_factory):
    path = tmp_path_factory.mktemp("compressed") / "frame.npz"
    x2_with_correspondence.save(path, compress=True)
    return path.read_bytes()


@pytest.mark.parametrize("change, message", [
    (as_float64, "points of a compressed frame is float64"),
    (absent_but_stored, "'absent' is malformed"),
    (lambda m, d: d.update(absent="correspondence"), "'absent' is malformed"),
    (absent_and_missing, "lacks \\['correspondence'\\]"),
])
def test_malformed_compressed_files_are_refused(compressed_x2, tmp_path, change, message):
    (tmp_path / "frame.npz").write_bytes(compressed_x2)
    rewrite(tmp_path / "frame.npz", change)
    with pytest.raises(zemb.FrameFileError, match=message):
        zemb.Frame.load(tmp_path / "frame.npz")


@pytest.fixture
def replay(tmp_path):
    def load(directory):
        catalogue = tmp_path / "devices.json"
        catalogue.write_text(json.dumps({"version": 1, "devices": [{"recording": str(directory)}]}))
        zemb_virtual.load_catalogue(catalogue)
    yield load
    zemb_virtual.load_catalogue(None)


@pytest.mark.parametrize("x2, options", [
    (False, {"calc_normal": True}),
    (True, None),                       # its correspondence map holds nothing and is left out
    (True, {"correspond2d": True}),
])
def test_compressed_recordings_replay_as_loaded(tmp_path, replay, x2, options):
    paths = zemb.record(X2_SERIAL if x2 else X1_SERIAL, 2, tmp_path / "rec", x2=x2, options=options, compress=True)
    recorded = [zemb.Frame.load(path) for path in paths]
    assert all(frame.options == ({} if options is None else
                                 zemb.options_to_dict(zemb.options_from_dict(frame.kind, options))) for frame in recorded)
    replay(tmp_path / "rec")
    with zemb.System(), (zemb.open_x2 if x2 else zemb.open_x1)(X2_SERIAL if x2 else X1_SERIAL) as camera:
        replayed = [zemb.capture(camera) for _ in recorded]
    for original, copy in zip(recorded, replayed):
        for name in MAPS + ("image", "image_right"):
            if getattr(original, name) is not None:
                np.testing.assert_array_equal(getattr(copy, name), getattr(original, name), err_msg=name)


def run_record(*arguments):
    return subprocess.run([sys.executable, "-m", "zemb", "record", *map(str, arguments)], capture_output=True,
                          text=True, env=child_environment(), timeout=300)


def test_the_command_line_records_compressed_with_options(tmp_path):
    options = tmp_path / "options.json"
    options.write_text(json.dumps({"calc_normal": True, "exposure_time_3d": 15}))
    result = run_record("--serial", X1_SERIAL, "--count", "1", "--compress", "--options", options, tmp_path / "a")
    assert result.returncode == 0, result.stderr
    frame = zemb.Frame.load(tmp_path / "a" / "frame-000000.npz")
    assert frame.normals is not None and frame.options["exposure_time_3d"] == 15
    with np.load(tmp_path / "a" / "frame-000000.npz") as archive:
        assert archive["points"].dtype == np.float32


def test_the_command_line_records_with_a_camera_settings_file(tmp_path, monkeypatch):
    monkeypatch.setenv("ZEMB_STATE_DIR", str(tmp_path / "state"))  # loading settings keeps them on the device
    wanted = PyZemb.X1_CaptureOptions()
    wanted.exposure_time_3d = 17
    with zemb.System(), zemb.open_x1(X1_SERIAL) as camera:
        zemb.capture(camera, wanted)  # the settings file holds the options of the last capture
        assert camera.SaveSettingToFile(str(tmp_path / "settings.json"))
    result = subprocess.run([sys.executable, "-m", "zemb", "record", "--serial", X1_SERIAL, "--count", "1", "--options",
                             str(tmp_path / "settings.json"), str(tmp_path / "b")], capture_output=True, text=True,
                            env=child_environment(ZEMB_STATE_DIR=str(tmp_path / "state")), timeout=300)
    assert result.returncode == 0, result.stderr
    assert zemb.Frame.load(tmp_path / "b" / "frame-000000.npz").options["exposure_time_3d"] == 17


@pytest.mark.parametrize("content, message", [
    ("[1, 2]", "holds no options"),
    ("{nope", "not JSON"),
    ('{"no_such_member": 1}', "no member no_such_member"),
    ('{"exposure_time_3d": -5}', "exposure_time_3d"),
])
def test_the_command_line_refuses_bad_options(tmp_path, content, message):
    (tmp_path / "options.json").write_text(content)
    result = run_record("--serial", X1_SERIAL, "--count", "1", "--options", tmp_path / "options.json", tmp_path / "c")
    assert result.returncode == 1 and message in result.stderr
    assert not list(tmp_path.glob("c/frame-*"))
