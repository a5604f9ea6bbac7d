"""One-file frames: save, load, refuse what is damaged."""
import json
import os
import resource
import signal
import zipfile

import numpy as np
import pytest

import zemb

ARRAYS = ("image", "points", "normals", "depth", "confidence", "correspondence", "image_right", "intrinsics",
          "distortion", "extrinsics", "intrinsics_right", "distortion_right", "extrinsics_right")


def assert_same_frame(loaded, frame):
    for name in ARRAYS:
        original, copy = getattr(frame, name), getattr(loaded, name)
        if original is None:
            assert copy is None, name
        else:
            assert copy.dtype == original.dtype and copy.shape == original.shape, name
            np.testing.assert_array_equal(copy, original, err_msg=name)  # NaN where NaN
    assert (loaded.kind, loaded.device, loaded.options, loaded.timestamp, loaded.device_time) == \
        (frame.kind, frame.device, frame.options, frame.timestamp, frame.device_time)


@pytest.mark.parametrize("which", ["x1_frame", "x2_frame"])
def test_saved_frames_load_identical(which, request, tmp_path):
    frame = request.getfixturevalue(which)
    frame.save(tmp_path / "frame.npz")
    assert_same_frame(zemb.Frame.load(tmp_path / "frame.npz"), frame)
    assert os.listdir(tmp_path) == ["frame.npz"]  # no temporary file left


def test_numpy_alone_reads_a_frame_file(x1_frame, tmp_path):
    x1_frame.save(tmp_path / "frame.npz")
    with np.load(tmp_path / "frame.npz", allow_pickle=False) as archive:
        description = json.loads(archive["description"].tobytes())
        np.testing.assert_array_equal(archive["points"], x1_frame.points)
        assert description["arrays"]["points"] == {"dtype": "float64", "shape": [1024, 1280, 3]}
        assert set(description["arrays"]) == set(archive.files) - {"description"}
    assert (description["format"], description["version"], description["kind"]) == ("zemb.frame", 1, "X1")
    with zipfile.ZipFile(tmp_path / "frame.npz") as archive:  # stored, as numpy.savez writes
        assert {info.compress_type for info in archive.infolist()} == {zipfile.ZIP_STORED}


def rewrite(path, change):
    """Rewrites the frame file at `path` with `change(members)` applied to its arrays."""
    with np.load(path, allow_pickle=False) as archive:
        members = {name: archive[name] for name in archive.files}
    change(members)
    np.savez(path, **members)


def describe(change):
    def apply(members):
        description = json.loads(members["description"].tobytes())
        change(description)
        members["description"] = np.frombuffer(json.dumps(description).encode(), np.uint8)
    return apply


def flip_byte_in_points(path):
    data = bytearray(path.read_bytes())
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo("points.npy")
    data[info.header_offset + 30 + len("points.npy") + 1000] ^= 0xFF  # inside the stored data
    path.write_bytes(bytes(data))


DAMAGES = {
    "truncated": (lambda p: p.write_bytes(p.read_bytes()[: p.stat().st_size // 2]), "damaged"),
    "bit flip": (flip_byte_in_points, "damaged"),
    "not a zip": (lambda p: p.write_bytes(b"hello"), "damaged"),
    "no description": (lambda p: rewrite(p, lambda m: m.pop("description")), "no description"),
    "description not JSON": (lambda p: rewrite(p, lambda m: m.update(description=np.frombuffer(b"{", np.uint8))),
                             "not JSON"),
    "other format": (lambda p: rewrite(p, describe(lambda d: d.update(format="other"))), "not a frame file"),
    "newer version": (lambda p: rewrite(p, describe(lambda d: d.update(version=3))), "version 3"),
    "array missing": (lambda p: rewrite(p, lambda m: m.pop("depth")), "differ from the described"),
    "undescribed array": (lambda p: rewrite(p, lambda m: m.update(extra=np.zeros(3))), "differ from the described"),
    "wrong shape": (lambda p: rewrite(p, lambda m: m.update(depth=m["depth"][:10])), "array depth"),
    "pickled object": (lambda p: rewrite(p, lambda m: m.update(points=np.array([None] * 3))), "damaged"),
}


@pytest.mark.parametrize("damage", DAMAGES)
def test_damaged_files_are_refused_with_the_path(x1_frame, tmp_path, damage):
    path = tmp_path / "frame.npz"
    x1_frame.save(path)
    spoil, reason = DAMAGES[damage]
    spoil(path)
    with pytest.raises(zemb.FrameFileError, match=reason) as caught:
        zemb.Frame.load(path)
    assert str(path) in str(caught.value)


def test_a_failed_save_leaves_the_earlier_file(x1_frame, tmp_path):
    path = tmp_path / "frame.npz"
    path.write_bytes(b"earlier content")
    previous = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    limits = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, limits[1]))  # the disk "fills" after 1 MiB
    try:
        with pytest.raises(OSError):
            x1_frame.save(path)
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, limits)
        signal.signal(signal.SIGXFSZ, previous)
    assert path.read_bytes() == b"earlier content"
    assert os.listdir(tmp_path) == ["frame.npz"]


def test_saving_keeps_permissions_and_refuses_what_is_not_a_file(x1_frame, tmp_path):
    path = tmp_path / "frame.npz"
    path.write_bytes(b"")
    path.chmod(0o600)
    link = tmp_path / "link.npz"
    link.symlink_to(path)
    x1_frame.save(link)
    assert link.is_symlink() and (path.stat().st_mode & 0o777) == 0o600
    np.testing.assert_array_equal(zemb.Frame.load(path).depth, x1_frame.depth)
    with pytest.raises(zemb.FrameFileError, match="not a regular file"):
        x1_frame.save(tmp_path)
