"""Frame.load and the replay reader of the virtual library accept exactly the same frame files, plain and
compressed, and Frame.load refuses every damaged one with FrameFileError alone, in memory bounded by the
file and the arrays it declares."""
import json
import tracemalloc

import numpy as np
import pytest

import zemb
import zemb_virtual
from damaged_frames import NAMED, compressed_bytes, deflated_zeros, seeded, seeded_contents, sound_bytes, sound_frame

SEEDED = {**seeded(300), **seeded_contents(300)}


def python_verdict(path):
    try:
        zemb.Frame.load(path)
        return "accepted"
    except zemb.FrameFileError:
        return "refused"
    except Exception as error:  # noqa: BLE001 - what escapes is the fault this names
        return f"escaped {type(error).__name__}: {error}"


def replay_verdict(folder):
    catalogue = folder / "devices.json"
    catalogue.write_text(json.dumps({"version": 1, "devices": [{"recording": "rec"}]}))
    try:
        zemb_virtual.load_catalogue(catalogue)
    except zemb_virtual.ZembVirtualError as error:
        return "refused", str(error)
    zemb_virtual.load_catalogue(None)
    return "accepted", ""


def verdicts(tmp_path, data):
    (tmp_path / "rec").mkdir(exist_ok=True)
    path = tmp_path / "rec" / "frame-000000.npz"
    path.write_bytes(data)
    return python_verdict(path), replay_verdict(tmp_path)


# What the sound file and the cases at the edge of a rule come to; every other named case is refused.
ACCEPTED = {"sound", "nested 16 deep", "ranges empty", "reference left", "device name of 31 bytes", "a duplicate key",
            "device name of 30 bytes with two-byte letters", "board model negative", "an integer beyond 64 bits",
            "version 1", "ZIP64 throughout", "device time null", "no device time", "compressed",
            "compressed without correspondence", "compressed without normals or correspondence",
            "an X1 frame with its normals absent"}


@pytest.mark.parametrize("case", [case for case in NAMED if case != "device empty"])
def test_both_readers_judge_each_named_file_alike(tmp_path, case):
    python, (replay, reason) = verdicts(tmp_path, NAMED[case]())
    assert python == replay, reason
    assert python == ("accepted" if case in ACCEPTED else "refused")


def test_a_sound_frame_without_device_information_loads_but_cannot_be_replayed(tmp_path):
    """Not damage: a frame of a camera not opened through open_x1/open_x2 names no device to replay as."""
    python, (replay, reason) = verdicts(tmp_path, NAMED["device empty"]())
    assert (python, replay) == ("accepted", "refused") and "holds no device information" in reason


def test_both_readers_judge_damaged_files_alike(tmp_path):
    disagreements = {}
    for case, data in SEEDED.items():
        python, (replay, reason) = verdicts(tmp_path, data)
        if python != replay:
            disagreements[case] = (python, replay, reason)
    assert not disagreements
    refused = sum(verdicts(tmp_path, data)[0] == "refused" for data in SEEDED.values())
    assert refused > 0.8 * len(SEEDED)  # the corpus is mostly damaged files, not copies of the sound one


def test_a_device_without_capture_modes_is_refused_at_load(tmp_path):
    python, (replay, reason) = verdicts(tmp_path, NAMED["no capture modes"]())
    assert (python, replay) == ("refused", "refused") and "support_capture_mode" in reason


@pytest.mark.parametrize("compress", [False, True])
def test_what_loads_saves_again(tmp_path, compress):
    frame = sound_frame()
    frame.options["limit"] = float("nan")
    with pytest.raises(zemb.FrameFileError, match="cannot be written"):
        frame.save(tmp_path / "nan.npz", compress=compress)
    assert not (tmp_path / "nan.npz").exists()
    saved = compressed_bytes() if compress else sound_bytes()
    (tmp_path / "sound.npz").write_bytes(saved)
    zemb.Frame.load(tmp_path / "sound.npz").save(tmp_path / "again.npz", compress=compress)
    assert (tmp_path / "again.npz").read_bytes() == saved


def loaded_with_peak(path):
    """Frame.load(path) (or the FrameFileError it raises) and the peak of the memory it allocated."""
    tracemalloc.start()
    try:
        try:
            result = zemb.Frame.load(path)
        except zemb.FrameFileError as error:
            result = error
        return result, tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def array_bytes(frame):
    return sum(np.asarray(value).nbytes for value in vars(frame).values() if isinstance(value, np.ndarray))


@pytest.mark.parametrize("damage", ["deflated version 1", "a header declaring 240 GB",
                                    "a compressed header declaring 240 GB",
                                    "a deflate stream inflating to 100 MB in a small size",
                                    "a member claiming more than deflate gives"])
def test_loading_takes_memory_bounded_by_the_file(tmp_path, damage):
    """A damaged file is refused in memory of about its own size: a header declaring more than its
    member holds, a version 1 file's deflated members (43 MB of zeros in tens of kB here), a deflate stream
    that inflates beyond the size its member declares, a size beyond what deflate can give."""
    path = tmp_path / "frame.npz"
    path.write_bytes(deflated_zeros() if damage == "deflated version 1" else NAMED[damage]())
    result, peak = loaded_with_peak(path)
    assert isinstance(result, zemb.FrameFileError)
    assert peak < 2 * path.stat().st_size + (1 << 20)
    assert verdicts(tmp_path, path.read_bytes())[1][0] == "refused"


def test_a_sound_frame_loads_in_memory_of_its_arrays(tmp_path):
    path = tmp_path / "frame.npz"
    path.write_bytes(sound_bytes())
    frame, peak = loaded_with_peak(path)
    assert peak < array_bytes(frame) + (1 << 20)


def test_a_compressed_frame_takes_memory_of_the_arrays_it_declares(tmp_path):
    """43 MB of zeros deflated into 23 kB is a sound compressed frame: it loads in memory of its arrays,
    whose sizes its headers declare and the layout bounds before anything is inflated."""
    path = tmp_path / "frame.npz"
    path.write_bytes(deflated_zeros(compressed=True))
    frame, peak = loaded_with_peak(path)
    arrays = array_bytes(frame)
    assert arrays > 500 * path.stat().st_size
    assert peak < 1.5 * arrays + (1 << 20)  # the float32 maps beside their float64 copies
    assert verdicts(tmp_path, path.read_bytes()) == ("accepted", ("accepted", ""))
