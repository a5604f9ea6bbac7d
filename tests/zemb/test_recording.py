"""Recording frames, and replaying a recording as a camera of the virtual library."""
import json
import os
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


LEFT, RIGHT = PyZemb.CameraID.CameraID_Left, PyZemb.CameraID.CameraID_Right


@pytest.fixture(scope="module", params=[LEFT, RIGHT], ids=["left", "right"])
def x2_recording(request, tmp_path_factory):
    """Two X2 frames with normals, measured in the left or the right camera's frame, saved as a recording."""
    options = PyZemb.X2_CaptureOptions()
    options.calc_normal = True
    options.correspond2d = True
    options.transform_to_camera = request.param
    with zemb.System(), zemb.open_x2(X2_SERIAL) as camera:
        frames = [zemb.capture(camera, options) for _ in range(2)]
    directory = tmp_path_factory.mktemp("x2") / "rec"
    directory.mkdir()
    for index, frame in enumerate(frames):
        frame.save(directory / f"frame-{index:06d}.npz")
    return directory, frames, options


FRAME_ARRAYS = ("points", "normals", "depth", "confidence", "correspondence", "image", "image_partner", "intrinsics",
                "distortion", "extrinsics", "intrinsics_partner", "distortion_partner", "extrinsics_partner")


def test_zemb_replays_an_x2_recording_in_its_reference_cameras_frame(x2_recording, replay, tmp_path):
    directory, recorded, options = x2_recording
    replay([{"recording": os.path.relpath(directory, tmp_path)}])  # relative to the catalogue's folder
    with zemb.open_x2(X2_SERIAL) as camera:
        replayed = [zemb.capture(camera) for _ in range(2)]  # the current options say the recorded reference
        other = PyZemb.X2_CaptureOptions()
        other.transform_to_camera = RIGHT if options.transform_to_camera == LEFT else LEFT
        assert not camera.Capture(other)
        assert "the recording measured in the" in PyZemb.GetLastErrorMessage()
        assert not camera.StartFixedLineScan()
        assert "line scans" in PyZemb.GetLastErrorMessage()
    for original, copy in zip(recorded, replayed):
        assert copy.reference == original.reference and copy.ranges == original.ranges
        for name in FRAME_ARRAYS:
            np.testing.assert_array_equal(getattr(copy, name), getattr(original, name), err_msg=name)


def test_an_x2_recording_as_an_x1_serves_its_reference_camera_or_refuses(x2_recording, replay):
    directory, recorded, options = x2_recording
    replay([{"recording": str(directory)}])
    device = zemb.find_device(X2_SERIAL)
    reference = options.transform_to_camera
    other = PyZemb.X1.Create(device, RIGHT if reference == LEFT else LEFT)
    assert not other.IsValid() and zemb.errors.error_name(PyZemb.GetLastError()) == "Error_NotSupported"
    assert "has no points to replay" in PyZemb.GetLastErrorMessage()
    camera = zemb.check(PyZemb.X1.Create(device, reference))
    try:
        assert camera.Open()
        ok, matrix, distortion = camera.GetIntrinsicParameters()
        np.testing.assert_array_equal(np.reshape(matrix, (3, 3)), recorded[0].intrinsics.astype(np.float32))
        assert zemb.check(camera.GetCameraResolution()).width == recorded[0].width
        assert camera.Capture()
        np.testing.assert_array_equal(np.asarray(camera.GetPointMap()), recorded[0].points)
        np.testing.assert_array_equal(np.asarray(camera.GetImage()), recorded[0].image)
        # An X2 frame holds no projector calibration: the camera-to-projector matrix is refused, not made up.
        assert not camera.GetExtrinsicMatrix()[0]
        assert "no projector calibration" in PyZemb.GetLastErrorMessage()
    finally:
        camera.Close()
        PyZemb.X1.Destroy(camera)


def test_a_replay_refuses_what_a_recording_cannot_answer_and_serves_the_recorded_ranges(x2_recording, replay):
    directory, recorded, options = x2_recording
    replay([{"recording": str(directory)}])
    with zemb.open_x2(X2_SERIAL) as camera:
        assert zemb.check(camera.GetExposureTimeRange()) == tuple(recorded[0].ranges["exposure_time"])
        longer = zemb.options_from_dict("X2", zemb.options_to_dict(options))
        longer.exposure_time_3d = 150  # inside the X2 Pro's 2 to 200
        assert camera.Capture(longer), PyZemb.GetLastErrorMessage()
        for name, call in [("GetAutoCaptureSetting", lambda: camera.GetAutoCaptureSetting(options)[0]),
                           ("GetAutoHdrCaptureSetting", lambda: camera.GetAutoHdrCaptureSetting(options)[0]),
                           ("GetAutoNoiseRemovalSetting", lambda: camera.GetAutoNoiseRemovalSetting(options)[0]),
                           ("AutoWhiteBalance", lambda: camera.AutoWhiteBalance(1, options, PyZemb.ROI()))]:
            assert call() is False, name
            assert zemb.errors.error_name(PyZemb.GetLastError()) == "Error_NotSupported", name
            assert "a recording cannot run trial captures" in PyZemb.GetLastErrorMessage(), name
        assert not camera.SaveEncodedImagesData(str(directory.parent / "patterns.npz"))
        assert "a recording holds no pattern pictures" in PyZemb.GetLastErrorMessage()


def test_a_frame_file_replaced_after_loading_fails_and_leaves_nothing_of_two_captures(x2_recording, replay, tmp_path):
    directory, recorded, options = x2_recording
    copy = tmp_path / "copy"
    copy.mkdir()
    for path in directory.iterdir():
        (copy / path.name).write_bytes(path.read_bytes())
    replay([{"recording": str(copy)}])
    with zemb.open_x2(X2_SERIAL) as camera:
        assert camera.Capture(options)
        # Another sound frame of the same size, of the same camera: only its content differs.
        (copy / "frame-000001.npz").write_bytes((copy / "frame-000000.npz").read_bytes())
        assert not camera.Capture(options)
        assert zemb.errors.error_name(PyZemb.GetLastError()) == "Error_File"
        assert "frame-000001.npz" in PyZemb.GetLastErrorMessage()
        assert np.isnan(np.asarray(camera.GetPointMap())).all()
        assert np.isnan(np.asarray(camera.GetCorrespondMap())).all()
        assert not np.asarray(camera.GetDepthMap()).any()
        for cid in (LEFT, RIGHT):
            assert not np.asarray(camera.GetImage(cid)).any()


def test_frames_of_another_camera_or_device_are_refused_when_the_catalogue_loads(x2_recording, tmp_path):
    directory, recorded, options = x2_recording
    copy = tmp_path / "copy"
    copy.mkdir()
    (copy / "frame-000000.npz").write_bytes((directory / "frame-000000.npz").read_bytes())
    for change in [lambda f: setattr(f, "intrinsics", f.intrinsics * 1.01),
                   lambda f: f.device.update(sn="ZX2P0000B000")]:
        frame = zemb.Frame.load(directory / "frame-000001.npz")
        change(frame)
        frame.save(copy / "frame-000001.npz")
        (tmp_path / "devices.json").write_text(json.dumps({"version": 1, "devices": [{"recording": "copy"}]}))
        with pytest.raises(zemb_virtual.ZembVirtualError, match="differ from the first frame's"):
            zemb_virtual.load_catalogue(tmp_path / "devices.json")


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
