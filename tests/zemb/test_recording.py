"""Recording frames, and replaying a recording as a camera of the virtual library."""
import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import PyZemb
import zemb
import zemb_virtual
from conftest import X1_SERIAL, X2_SERIAL, child_environment


@pytest.fixture(scope="module")
def x1_recording(tmp_path_factory):
    directory = tmp_path_factory.mktemp("x1") / "recording"
    paths = zemb.record(X1_SERIAL, 3, directory)
    return directory, [zemb.Frame.load(path) for path in paths]


@pytest.fixture
def replay(tmp_path):
    """`replay(entries)` loads a catalogue of these device entries (written to tmp_path, so that relative
    recording paths start there) and starts the system; the built-in catalogue comes back afterwards."""
    def load(entries):
        catalogue = tmp_path / "devices.json"
        catalogue.write_text(json.dumps({"version": 1, "devices": entries}))
        zemb_virtual.load_catalogue(catalogue)
        assert PyZemb.SystemInit()

    yield load
    PyZemb.SystemShutdown()
    zemb_virtual.load_catalogue(None)


def test_record_writes_frames_in_capture_order(x1_recording):
    directory, frames = x1_recording
    names = sorted(path.name for path in directory.iterdir())
    assert names == ["frame-000000.npz", "frame-000001.npz", "frame-000002.npz"]
    assert [frame.device["sn"] for frame in frames] == [X1_SERIAL] * 3
    times = [frame.timestamp for frame in frames]
    assert times == sorted(times)
    # Each capture has its own sensor noise: three frames, not one written thrice.
    assert not np.array_equal(frames[0].points, frames[1].points, equal_nan=True)


def test_record_refuses_to_mix_recordings(x1_recording):
    with pytest.raises(FileExistsError):
        zemb.record(X1_SERIAL, 1, x1_recording[0])
    with pytest.raises(ValueError):
        zemb.record(X1_SERIAL, 0, x1_recording[0].parent / "empty")


def test_the_command_line_records(tmp_path):
    command = [sys.executable, "-m", "zemb", "record", "--serial", X2_SERIAL, "--count", "1", "--x2",
               str(tmp_path / "rec")]
    result = subprocess.run(command, capture_output=True, text=True, env=child_environment(), timeout=300)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [str(tmp_path / "rec" / "frame-000000.npz")]
    assert zemb.Frame.load(tmp_path / "rec" / "frame-000000.npz").kind == "X2"
    failed = subprocess.run(command[:5] + ["NOPE"] + command[6:-1] + [str(tmp_path / "other")], capture_output=True,
                            text=True, env=child_environment(), timeout=300)
    assert failed.returncode == 1 and "NOPE" in failed.stderr and "Error_NotFound" in failed.stderr
    assert not (tmp_path / "other").exists()  # nothing made for a device that is not there


def test_a_recording_replays_through_the_x1_interface(x1_recording, replay):
    directory, frames = x1_recording
    replay([{"recording": str(directory)}])  # an absolute path
    _, devices = PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All)
    ok, info = devices[0].GetDeviceInfo()
    for name, value in frames[0].device.items():
        recorded = getattr(info, name)
        assert (int(recorded) if hasattr(type(recorded), "__members__") else recorded) == value, name
    camera = PyZemb.X1.Create(devices[0])
    assert camera.Open()
    ok, matrix, distortion = camera.GetIntrinsicParameters()
    np.testing.assert_array_equal(np.reshape(matrix, (3, 3)), frames[0].intrinsics)
    np.testing.assert_array_equal(distortion, frames[0].distortion)
    np.testing.assert_array_equal(np.reshape(camera.GetExtrinsicMatrix()[1], (4, 4)), frames[0].extrinsics)
    for frame in frames + frames[:1]:  # in order, then from the start again
        assert camera.Capture(PyZemb.X1_CaptureOptions())
        np.testing.assert_array_equal(np.asarray(camera.GetPointMap()), frame.points)
        np.testing.assert_array_equal(np.asarray(camera.GetImage()), frame.image)
        np.testing.assert_array_equal(np.asarray(camera.GetDepthMap()), frame.depth)
        np.testing.assert_array_equal(np.asarray(camera.GetConfidenceMap()), frame.confidence)
    camera.Close()
    PyZemb.X1.Destroy(camera)
    # An X1 recording has no second camera: X2 use is refused, clearly.
    assert not info.support_x2
    assert not PyZemb.X2.Create(devices[0]).IsValid()
    assert "cannot be used as an X2" in PyZemb.GetLastErrorMessage()


def test_zemb_replays_an_x2_recording_with_relative_path(tmp_path, replay):
    options = PyZemb.X2_CaptureOptions()
    options.calc_normal = True
    with zemb.System(), zemb.open_x2(X2_SERIAL) as camera:
        recorded = [zemb.capture(camera, options) for _ in range(2)]
    for index, frame in enumerate(recorded):
        (tmp_path / "rec").mkdir(exist_ok=True)
        frame.save(tmp_path / "rec" / f"frame-{index:06d}.npz")
    replay([{"recording": "rec"}])
    with zemb.open_x2(X2_SERIAL) as camera:
        replayed = [zemb.capture(camera, options) for _ in range(2)]
        assert not camera.StartFixedLineScan()
        assert "line scans" in PyZemb.GetLastErrorMessage()
    for original, copy in zip(recorded, replayed):
        for name in ("points", "normals", "depth", "confidence", "correspondence", "image", "image_right",
                     "intrinsics", "distortion", "intrinsics_right", "distortion_right", "extrinsics_right"):
            np.testing.assert_array_equal(getattr(copy, name), getattr(original, name), err_msg=name)
    with zemb.open_x1(X2_SERIAL) as camera:  # the same recording through the left camera as an X1
        np.testing.assert_array_equal(zemb.capture(camera).points, recorded[0].points)


def spoil_last_byte(path):
    data = bytearray(path.read_bytes())
    data[len(data) // 2] ^= 0xFF
    path.write_bytes(bytes(data))


@pytest.mark.parametrize("damage, reason", [
    (lambda d: (d / "frame-000001.npz").write_bytes(b"PK\x03\x04 truncated"), "frame-000001.npz"),
    (lambda d: spoil_last_byte(d / "frame-000002.npz"), "frame-000002.npz\": damaged"),
    (lambda d: [path.unlink() for path in d.iterdir()], "holds no frame-"),
])
def test_damaged_recordings_are_refused_when_the_catalogue_loads(x1_recording, tmp_path, damage, reason):
    copy = tmp_path / "copy"
    copy.mkdir()
    for path in x1_recording[0].iterdir():
        (copy / path.name).write_bytes(path.read_bytes())
    damage(copy)
    (tmp_path / "devices.json").write_text(json.dumps({"version": 1, "devices": [{"recording": "copy"}]}))
    with pytest.raises(zemb_virtual.ZembVirtualError, match=reason):
        zemb_virtual.load_catalogue(tmp_path / "devices.json")
    with zemb.System():  # nothing was loaded: the built-in devices are still there
        assert len(zemb.list_devices()) == 2


EXAMPLE_CATALOGUE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "devices.json"
EXAMPLE_X2, EXAMPLE_X1 = "ZX2P2204C118", "ZX1W1909A003"


def example_with(tmp_path, serial, field, value):
    """The example catalogue with one field of one device changed; its path."""
    catalogue = json.loads(EXAMPLE_CATALOGUE.read_text())
    device = next(d for d in catalogue["devices"] if d.get("serial_number") == serial)
    device[field] = value
    path = tmp_path / "devices.json"
    path.write_text(json.dumps(catalogue))
    return path


# A device that lacks a default of the option record: the X2's projector without Blue light (the
# record's colour), an X1 without the Normal capture mode (the record's mode); and devices that have it.
LACKING = [
    (EXAMPLE_X2, "projector_colors", ["White"], True),
    (EXAMPLE_X2, "projector_colors", ["Red"], True),
    (EXAMPLE_X2, "projector_colors", ["Red", "White"], True),
    (EXAMPLE_X2, "projector_colors", ["Blue"], True),
    (EXAMPLE_X2, "capture_modes", ["Robust", "FixedLineScan"], True),
    (EXAMPLE_X1, "capture_modes", ["Fast", "Robust"], False),
    (EXAMPLE_X1, "capture_modes", ["Normal"], False),
]


@pytest.mark.parametrize("serial, field, value, x2", LACKING)
def test_a_camera_captures_with_its_defaults_whatever_its_device_offers(tmp_path, serial, field, value, x2):
    """The camera's default options are ones its device accepts: a device lacking one of the record's
    defaults captures without options, and `record` records it (an X2 with only White light used to
    fail with "projector_color is 4, not one of 8")."""
    env = child_environment(ZEMB_DEVICES=str(example_with(tmp_path, serial, field, value)))
    command = [sys.executable, "-m", "zemb", "record", "--serial", serial, "--count", "1"] + (["--x2"] if x2 else [])
    result = subprocess.run(command + [str(tmp_path / "rec")], capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    frame = zemb.Frame.load(tmp_path / "rec" / "frame-000000.npz")
    assert frame.kind == ("X2" if x2 else "X1") and np.isfinite(frame.points).any()
