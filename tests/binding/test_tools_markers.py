"""Coded circle markers: the two records, both forms of detection and the two-camera transform."""
import struct

import numpy
import pytest

from buffers import size_record
from conftest import native_bytes
from tools import IMAGE, POINT_MAP, image, marker_type_record, point_map

DETECT = "DetectCodedCircleMarker"
TRANSFORM = "GetTwoCameraTransformByCodedCircleMarker"
MONO8, BGR8 = 1, 3
ARRAY_IMAGE = [8, 1]


def test_record_defaults_and_layout(zemb):
    kind, marker = zemb.CodedCircleMarkerType(), zemb.CodedCircleMarker()
    assert (kind.N, kind.r1_to_r0_ratio, kind.r2_to_r0_ratio) == (12, 2.0, 3.0)
    assert (marker.x, marker.y, marker.code) == (0.0, 0.0, 0)
    kind.N, kind.r1_to_r0_ratio, kind.r2_to_r0_ratio = 8, 1.5, 2.75
    marker.x, marker.y, marker.code = 1.25, -2.5, 31
    assert native_bytes(kind, 24)[:4] + native_bytes(kind, 24)[8:] == struct.pack("<idd", 8, 1.5, 2.75)
    assert native_bytes(marker, 20) == struct.pack("<ddi", 1.25, -2.5, 31)
    for record, field in [(kind, "N"), (marker, "code")]:
        with pytest.raises(TypeError):
            setattr(record, field, 2**31)
        with pytest.raises(AttributeError):
            record.other = 1


@pytest.mark.parametrize("count, scripted, expected", [
    (0, [[1.0, 2.0, 3]], 0),
    (-4, [[1.0, 2.0, 3]], 0),
    (3, [[1.5, 2.5, 7], [3.0, 4.0, 8], [5.0, 6.0, 9]], 3),
])
def test_detection_results_follow_the_count(zemb, fake, count, scripted, expected):
    img = image(zemb, fake)
    fake.script(DETECT, count=count, markers=scripted)
    kind = zemb.CodedCircleMarkerType()
    kind.N = 10
    found = zemb.DetectCodedCircleMarker(img, kind)
    assert [(m.x, m.y, m.code) for m in found] == [tuple(s) for s in scripted[:expected]]
    # The buffer reached the library cleared, with a count of 0.
    assert fake.calls() == [(DETECT, [IMAGE, marker_type_record(n=10), 0, True])]
    assert fake.lock_held(DETECT) is False
    if found:
        found[0].x = 99.0
        assert zemb.DetectCodedCircleMarker(img, kind)[0].x == 1.5


def test_a_count_above_the_buffer_reads_no_further(zemb, fake):
    img = image(zemb, fake)
    fake.script(DETECT, count=1500, markers=[[float(i), float(-i), i] for i in range(1000)])
    found = zemb.DetectCodedCircleMarker(img, zemb.CodedCircleMarkerType())
    assert len(found) == 1000
    assert (found[-1].x, found[-1].y, found[-1].code) == (999.0, -999.0, 999)


@pytest.mark.parametrize("make, image_type, width, height, channels", [
    (lambda: numpy.arange(480 * 640, dtype=numpy.uint8).reshape(480, 640), MONO8, 640, 480, 1),
    (lambda: numpy.arange(480 * 640, dtype=numpy.uint8).reshape(480, 640, 1), MONO8, 640, 480, 1),
    (lambda: numpy.arange(480 * 640 * 3, dtype=numpy.uint8).reshape(480, 640, 3), BGR8, 640, 480, 3),
])
def test_a_contiguous_uint8_array_is_used_in_place(zemb, fake, make, image_type, width, height, channels):
    pixels = make()
    fake.script("Image::Create", result=ARRAY_IMAGE)
    fake.script("Image::IsValid", result=True)
    fake.script(DETECT, count=1, markers=[[10.5, 20.25, 4]])
    found = zemb.DetectCodedCircleMarker(pixels, zemb.CodedCircleMarkerType())
    assert [(m.x, m.y, m.code) for m in found] == [(10.5, 20.25, 4)]
    assert fake.calls() == [
        ("Image::Create", [image_type, size_record(width, height), pixels.ctypes.data, False]),
        (DETECT, [ARRAY_IMAGE, marker_type_record(), 0, True]),
        ("Image::IsValid", [ARRAY_IMAGE]),
        # The image made over the array is released once detection is done.
        ("Image::Destroy", [ARRAY_IMAGE, True]),
    ]
    assert not any(fake.lock_held(op) for op in ["Image::Create", DETECT, "Image::Destroy"])


def test_an_image_the_library_refused_is_not_destroyed(zemb, fake):
    fake.script("Image::Create", result=[0, 0])
    assert zemb.DetectCodedCircleMarker(numpy.zeros((0, 4), numpy.uint8), zemb.CodedCircleMarkerType()) == []
    assert [op for op, _ in fake.calls()] == ["Image::Create", DETECT, "Image::IsValid"]


@pytest.mark.parametrize("make", [
    lambda: numpy.arange(48 * 64 * 2, dtype=numpy.uint8).reshape(48, 128)[:, ::2],
    lambda: numpy.arange(48 * 64, dtype=numpy.uint8).reshape(48, 64)[::-1, ::-1],
    lambda: numpy.asfortranarray(numpy.arange(48 * 64, dtype=numpy.uint8).reshape(48, 64)),
    lambda: numpy.arange(48 * 64 * 3, dtype=numpy.uint8).reshape(48, 64, 3)[:, :, ::-1],
    lambda: numpy.arange(48 * 64, dtype=numpy.float64).reshape(48, 64) % 256,
    lambda: (numpy.arange(48 * 64, dtype=numpy.int64).reshape(48, 64) % 256).tolist(),
])
def test_other_arrays_reach_the_library_as_contiguous_bytes(zemb, fake, make):
    given = make()
    expected = numpy.ascontiguousarray(numpy.asarray(given).astype(numpy.uint8))
    fake.script("Image::Create", result=ARRAY_IMAGE)
    zemb.DetectCodedCircleMarker(given, zemb.CodedCircleMarkerType())
    (image_type, size, address, own), = fake.calls("Image::Create")
    channels = 3 if expected.ndim == 3 else 1
    assert (image_type, size, own) == ({1: MONO8, 3: BGR8}[channels], size_record(64, 48), False)
    assert fake.block("Image::Create pixels", expected.size) == expected.tobytes()


@pytest.mark.parametrize("pixels, expected", [
    (numpy.zeros(640, numpy.uint8), "2 or 3 dimensions, got 1"),
    (numpy.zeros((4, 6, 3, 1), numpy.uint8), "2 or 3 dimensions, got 4"),
    (numpy.zeros((4, 6, 2), numpy.uint8), "1 or 3 channels, got 2"),
    (numpy.zeros((4, 6, 4), numpy.uint8), "1 or 3 channels, got 4"),
    (numpy.uint8(7), "2 or 3 dimensions, got 0"),
])
def test_arrays_that_hold_no_image_are_refused(zemb, fake, pixels, expected):
    with pytest.raises(ValueError, match=expected):
        zemb.DetectCodedCircleMarker(pixels, zemb.CodedCircleMarkerType())
    assert fake.calls() == []


@pytest.mark.parametrize("call", [
    lambda zemb, img, pm: zemb.DetectCodedCircleMarker(None, zemb.CodedCircleMarkerType()),
    lambda zemb, img, pm: zemb.DetectCodedCircleMarker(img, None),
    lambda zemb, img, pm: zemb.DetectCodedCircleMarker("pixels", zemb.CodedCircleMarkerType()),
    lambda zemb, img, pm: zemb.DetectCodedCircleMarker(image=img, type=zemb.CodedCircleMarkerType()),
    lambda zemb, img, pm: zemb.GetTwoCameraTransformByCodedCircleMarker(pm, img, None, img,
                                                                         zemb.CodedCircleMarkerType()),
    lambda zemb, img, pm: zemb.GetTwoCameraTransformByCodedCircleMarker(pm, img, pm, img, None),
])
def test_refusals_call_nothing(zemb, fake, call):
    img, pm = image(zemb, fake), point_map(zemb, fake)
    with pytest.raises(TypeError):
        call(zemb, img, pm)
    # An Image is also something NumPy can read (through its buffer), so the array form may ask its size
    # and type before refusing None; no image is made and nothing is detected.
    assert {op for op, _ in fake.calls()} <= {"Image::GetSize", "Image::GetType", "Image::GetDataPtr"}


@pytest.mark.parametrize("result, scripted", [
    (0, {"rotation": [0, -1, 0, 1, 0, 0, 0, 0, 1], "translation": [10.0, -2.5, 3.0]}),
    (-5, {}),
])
def test_two_camera_transform(zemb, fake, result, scripted):
    img, pm = image(zemb, fake), point_map(zemb, fake)
    other_img, other_pm = image(zemb, fake, [3, 1]), point_map(zemb, fake, [6, 2])
    fake.script(TRANSFORM, result=result, **scripted)
    status, rotation, translation = zemb.GetTwoCameraTransformByCodedCircleMarker(
        pm, img, other_pm, other_img, zemb.CodedCircleMarkerType())
    assert status == result
    assert rotation.dtype == translation.dtype == numpy.float64
    assert rotation.shape == (3, 3) and translation.shape == (3,) and rotation.flags.c_contiguous
    numpy.testing.assert_array_equal(rotation.ravel(), scripted.get("rotation", [0.0] * 9))
    numpy.testing.assert_array_equal(translation, scripted.get("translation", [0.0] * 3))
    # The buffers reached the library cleared.
    assert fake.calls() == [(TRANSFORM, [POINT_MAP, IMAGE, [6, 2], [3, 1], marker_type_record(), [0.0] * 9,
                                         [0.0] * 3])]
    assert fake.lock_held(TRANSFORM) is False


def test_signatures(zemb):
    from conftest import signature

    doc = zemb.DetectCodedCircleMarker.__doc__
    assert "1. DetectCodedCircleMarker(arg0: PyZemb.Image, arg1: PyZemb.CodedCircleMarkerType)" in doc
    assert "2. DetectCodedCircleMarker(arg0: numpy.ndarray[numpy.uint8]" in doc
    assert signature(zemb.GetTwoCameraTransformByCodedCircleMarker).endswith(
        "-> Tuple[int, numpy.ndarray[numpy.float64], numpy.ndarray[numpy.float64]]")
