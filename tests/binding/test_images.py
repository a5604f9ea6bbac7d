"""Images: the module functions, the Image class and the export of its pixels."""
import math

import numpy
import pytest

from buffers import holding, layout, size_record

NONE, MONO8, RGB8, BGR8 = 0, 1, 2, 3
HANDLE = [7, 3]


@pytest.fixture
def image(zemb, fake):
    """An Image holding HANDLE, with the call log and scripts cleared."""
    return holding(fake, "Image::Create", HANDLE, lambda: zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(1, 1)))


def script_image(fake, type_value, width, height, data_bytes=None):
    fake.script("Image::GetSize", result=size_record(width, height))
    fake.script("Image::GetType", result=type_value)
    fake.script("Image::GetDataPtr", data_bytes=data_bytes if data_bytes is not None else max(width * height * 4, 1))


def test_type_functions_pass_the_library_answer(zemb, fake):
    fake.script("ImageType::ToString", result="BGR8")
    fake.script("ImageType::GetPixelSize", result=2**64 - 1)
    assert zemb.ImageTypeToString(zemb.ImageTypeEnum.BGR8) == "BGR8"
    assert zemb.ImageTypeGetPixelSize(zemb.ImageTypeEnum.RGB8) == 2**64 - 1
    fake.script("ImageType::ToString", result=None)
    assert zemb.ImageTypeToString(zemb.ImageTypeEnum.Mono8) is None
    assert fake.calls() == [("ImageType::ToString", [BGR8]), ("ImageType::GetPixelSize", [RGB8]),
                            ("ImageType::ToString", [MONO8])]
    assert fake.lock_held("ImageType::ToString") is False and fake.lock_held("ImageType::GetPixelSize") is False


def test_create_asks_the_library_for_its_own_memory(zemb, fake):
    fake.script("Image::Create", result=[4, 1])
    first = zemb.ImageCreate(zemb.ImageTypeEnum.BGR8, zemb.Size(640, 480))
    second = zemb.ImageCreate(zemb.ImageTypeEnum.BGR8, zemb.Size(640, 480))
    assert fake.calls("Image::Create") == [[BGR8, size_record(640, 480), None, True]] * 2
    assert fake.lock_held("Image::Create") is False
    assert first is not second
    first.IsValid()
    second.IsValid()
    assert fake.calls("Image::IsValid") == [[[4, 1]], [[4, 1]]]


@pytest.mark.parametrize(
    "destroy, flag",
    [
        (lambda zemb, img: zemb.ImageDestroy(img), True),
        (lambda zemb, img: zemb.ImageDestroy(img, no_reuse=True), True),
        (lambda zemb, img: zemb.ImageDestroy(img, False), False),
        (lambda zemb, img: zemb.ImageDestroy(img=img, no_reuse=False), False),
        (lambda zemb, img: zemb.ImageDestroy(img, None), False),
        (lambda zemb, img: zemb.Image.Destroy(img), True),
    ],
    ids=["default", "keyword true", "positional false", "keywords", "None is false", "Image.Destroy"],
)
def test_destroy_flag(zemb, fake, image, destroy, flag):
    assert destroy(zemb, image) is None
    assert fake.calls() == [("Image::Destroy", [HANDLE, flag])]
    assert fake.lock_held("Image::Destroy") is False


def test_destroy_docstring(zemb):
    assert "Destroy the image" in zemb.ImageDestroy.__doc__


@pytest.mark.parametrize(
    "call",
    [
        lambda zemb, img: zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, None),
        lambda zemb, img: zemb.ImageCreate(1, zemb.Size(2, 2)),
        lambda zemb, img: zemb.ImageCreate(None, zemb.Size(2, 2)),
        lambda zemb, img: zemb.ImageDestroy(None),
        lambda zemb, img: zemb.ImageDestroy(img, "yes"),
        lambda zemb, img: zemb.ImageDestroy(image=img),
        lambda zemb, img: zemb.Image.Destroy(None),
        lambda zemb, img: zemb.Image.Destroy(img, False),
        lambda zemb, img: zemb.ImageTypeToString(1),
        lambda zemb, img: zemb.ImageTypeGetPixelSize(None),
        lambda zemb, img: zemb.Image.IsValid(None),
        lambda zemb, img: zemb.Image.CreateFromFile(path="a.png"),
        lambda zemb, img: img.SaveImage(1),
    ],
)
def test_refusals_call_nothing(zemb, fake, image, call):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        call(zemb, image)
    assert fake.calls() == []


def test_methods_pass_through(zemb, fake, image):
    fake.script("Image::IsValid", result=True)
    fake.script("Image::GetSize", result=size_record(640, 480))
    fake.script("Image::GetType", result=BGR8)
    fake.script("Image::SaveImage", result=True)
    fake.script("Image::Clone", result=[8, 1])
    fake.script("Image::CreateFromFile", result=[9, 2])
    assert image.IsValid() is True
    size = image.GetSize()
    assert (size.width, size.height) == (640, 480)
    assert image.GetType() == zemb.ImageTypeEnum.BGR8
    assert image.SaveImage("out.png") is True
    clone = image.Clone()
    loaded = zemb.Image.CreateFromFile(b"in.png")
    assert zemb.Image.CreateFromFile(None) is not loaded
    clone.IsValid()
    loaded.IsValid()
    assert fake.calls() == [
        ("Image::IsValid", [HANDLE]), ("Image::GetSize", [HANDLE]), ("Image::GetType", [HANDLE]),
        ("Image::SaveImage", [HANDLE, b"out.png"]), ("Image::Clone", [HANDLE]),
        ("Image::CreateFromFile", [b"in.png"]), ("Image::CreateFromFile", [None]),
        ("Image::IsValid", [[8, 1]]), ("Image::IsValid", [[9, 2]]),
    ]
    assert not any(fake.lock_held(op) for op, _ in fake.calls())
    fake.script("Image::SaveImage", result=False)
    assert image.SaveImage("out.png") is False


@pytest.mark.parametrize(
    "type_value, pixel_size, shape, strides",
    [
        (MONO8, None, (480, 640), (640, 1)),
        (BGR8, None, (480, 640, 3), (1920, 3, 1)),
        # An RGB8 pixel is three bytes like a BGR8 one, whatever the type's number.
        (RGB8, None, (480, 640, 3), (1920, 3, 1)),
        # A type the module does not know takes the library's pixel size.
        (7, 4, (480, 640, 4), (2560, 4, 1)),
        (7, 1, (480, 640, 1), (640, 1, 1)),
    ],
)
def test_pixel_export(zemb, fake, image, type_value, pixel_size, shape, strides):
    script_image(fake, type_value, 640, 480)
    # Known types never ask: a pixel size of 2 for them would be the type's number, not its layout.
    fake.script("ImageType::GetPixelSize", result=pixel_size or 2)
    described, array = layout(image)
    assert described == (shape, strides, "B", math.prod(shape))
    assert array.shape == shape and array.strides == strides and array.dtype == numpy.uint8
    assert array.flags.writeable and array.ctypes.data == fake.block_address("Image::GetDataPtr")
    one_request = ["Image::GetSize", "Image::GetType"]
    one_request += ["ImageType::GetPixelSize"] if pixel_size is not None else []
    one_request += ["Image::GetDataPtr"]
    first_request = fake.calls()[:len(one_request)]
    assert first_request == [(op, [HANDLE] if op.startswith("Image::") else [type_value]) for op in one_request]
    assert all(fake.lock_held(op) for op in one_request)
    assert fake.calls()[len(one_request)][0] == "Image::GetSize"


@pytest.mark.parametrize(
    "type_value, width, height",
    [(NONE, 640, 480), (MONO8, 0, 480), (BGR8, 640, 0), (MONO8, -640, 480), (7, 640, 480)],
    ids=["type None", "zero width", "zero height", "negative width", "pixel size 0"],
)
def test_empty_export_asks_no_address(zemb, fake, image, type_value, width, height):
    script_image(fake, type_value, width, height)
    fake.script("ImageType::GetPixelSize", result=0)
    described, array = layout(image)
    assert described == ((0,), (1,), "B", 0) and len(memoryview(image)) == 0
    assert array.shape == (0,) and array.dtype == numpy.uint8
    assert "Image::GetDataPtr" not in [op for op, _ in fake.calls()]


def test_writes_reach_the_library_memory(zemb, fake, image):
    script_image(fake, BGR8, 4, 3, data_bytes=4 * 3 * 3)
    numpy.asarray(image)[1, 2] = (10, 20, 30)
    memoryview(image)[2, 3, 0] = 255
    pixels = fake.block("Image::GetDataPtr", 36)
    assert pixels[(1 * 4 + 2) * 3:(1 * 4 + 2) * 3 + 3] == bytes([10, 20, 30])
    assert pixels[(2 * 4 + 3) * 3] == 255
    assert pixels.count(0) == 36 - 4
    assert numpy.asarray(image)[1, 2].tolist() == [10, 20, 30]


def test_each_request_sees_the_current_size(zemb, fake, image):
    script_image(fake, MONO8, 640, 480)
    before = numpy.asarray(image)
    fake.script("Image::GetSize", result=size_record(320, 240))
    after = numpy.asarray(image)
    assert before.shape == (480, 640) and after.shape == (240, 320) and after.strides == (320, 1)
    assert before.ctypes.data == after.ctypes.data
