"""Images of the virtual library: memory, PNG files, clones, release, bad input."""
import struct
import threading
import zlib

import numpy as np
import pytest
from PIL import Image as PillowImage
from PIL import PngImagePlugin

import native
from file_formats import read_png, write_png

RNG = np.random.default_rng(7)
HUGE_PAGE = 2 << 20


@pytest.fixture
def make_image(zemb):
    """ImageCreate by type name; every image made is destroyed afterwards."""
    made = []

    def make(kind, width, height):
        image = zemb.ImageCreate(getattr(zemb.ImageTypeEnum, kind), zemb.Size(width, height))
        made.append(image)
        return image

    yield make
    for image in made:
        zemb.ImageDestroy(image)


def last_error(zemb):
    return zemb.GetLastError(), zemb.GetLastErrorMessage()


@pytest.mark.parametrize("kind, width, height", [("Mono8", 33, 7), ("BGR8", 5, 4), ("RGB8", 6, 3),
                                                 ("Mono8", 2048, 1536)])
def test_create_gives_zeroed_aligned_memory_of_the_type_and_size(zemb, make_image, kind, width, height):
    image = make_image(kind, width, height)
    assert image.IsValid() and image.GetType() == getattr(zemb.ImageTypeEnum, kind)
    assert (image.GetSize().width, image.GetSize().height) == (width, height)
    pixels = np.asarray(image)
    assert pixels.shape[:2] == (height, width) and not pixels.any()
    alignment = HUGE_PAGE if width * height >= HUGE_PAGE else 64
    assert pixels.ctypes.data % alignment == 0


@pytest.mark.parametrize("kind, colour_type", [("Mono8", 0), ("BGR8", 2)])
def test_png_round_trip_of_what_numpy_wrote(zemb, make_image, tmp_path, kind, colour_type):
    image = make_image(kind, 31, 9)
    view = np.asarray(image)
    view[:] = RNG.integers(0, 256, view.shape, dtype=np.uint8)
    path = tmp_path / "image.png"
    assert image.SaveImage(str(path))

    written_type, depth, in_file = read_png(path)
    assert (written_type, depth) == (colour_type, 8)
    np.testing.assert_array_equal(in_file, view[..., ::-1] if kind == "BGR8" else view[..., None])

    loaded = zemb.Image.CreateFromFile(str(path))
    assert loaded.IsValid() and loaded.GetType() == getattr(zemb.ImageTypeEnum, kind)
    np.testing.assert_array_equal(np.asarray(loaded), view)
    zemb.ImageDestroy(loaded)


def test_rgb8_is_saved_in_file_order_and_loads_as_bgr8(zemb, tmp_path):
    rgb = RNG.integers(0, 256, (4, 6, 3), dtype=np.uint8)
    handle = native.image_create(2, 6, 4, rgb)
    path = tmp_path / "rgb.png"
    assert native.image_save(handle, str(path).encode())
    native.image_destroy(handle, True)
    np.testing.assert_array_equal(read_png(path)[2], rgb)
    loaded = zemb.Image.CreateFromFile(str(path))
    assert loaded.GetType() == zemb.ImageTypeEnum.BGR8
    np.testing.assert_array_equal(np.asarray(loaded), rgb[..., ::-1])
    zemb.ImageDestroy(loaded)


GREY = np.arange(12, dtype=np.uint8).reshape(3, 4, 1) * 20
COLOUR = RNG.integers(0, 256, (3, 4, 3), dtype=np.uint8)
OPAQUE = np.full((3, 4, 1), 255, np.uint8)
CLEAR = np.zeros((3, 4, 1), np.uint8)
PALETTE = [(255, 0, 0), (0, 128, 255), (10, 20, 30)]
INDICES = np.array([[0, 1, 2, 1], [2, 2, 0, 0], [1, 0, 1, 2]], np.uint8)[..., None]


# Alpha is dropped, not composed: a fully transparent pixel keeps its stored value.
@pytest.mark.parametrize("pixels, colour_type, depth, palette, expected_type, expected", [
    (np.concatenate([GREY, OPAQUE], 2), 4, 8, None, "Mono8", GREY[..., 0]),
    (np.concatenate([GREY, CLEAR], 2), 4, 8, None, "Mono8", GREY[..., 0]),
    (np.concatenate([COLOUR, OPAQUE], 2), 6, 8, None, "BGR8", COLOUR[..., ::-1]),
    (INDICES, 3, 8, PALETTE, "BGR8", np.array(PALETTE, np.uint8)[INDICES[..., 0]][..., ::-1]),
], ids=["grey-alpha", "transparent-grey", "rgba", "palette"])
def test_palette_and_alpha_files_load_as_8_bit(zemb, tmp_path, pixels, colour_type, depth, palette, expected_type,
                                               expected):
    path = tmp_path / "input.png"
    write_png(path, pixels, colour_type, depth, palette)
    loaded = zemb.Image.CreateFromFile(str(path))
    assert loaded.IsValid(), zemb.GetLastErrorMessage()
    assert loaded.GetType() == getattr(zemb.ImageTypeEnum, expected_type)
    np.testing.assert_array_equal(np.asarray(loaded), expected)
    zemb.ImageDestroy(loaded)


VALUES = np.array([[0, 16, 32, 64], [100, 128, 192, 255]], np.uint8)


def _chunks(*chunks):
    info = PngImagePlugin.PngInfo()
    for kind, body in chunks:
        info.add(kind, body)
    return info


GAMMA_1 = (b"gAMA", struct.pack(">I", 100000))
SRGB_GAMMA = (b"gAMA", struct.pack(">I", 45455))
SRGB = (b"sRGB", b"\0")
CHROMA = (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))


# Files written by Pillow, and what Pillow reads from them converted to grey or RGB: the stored values,
# whatever gamma or colour chunks say, with alpha dropped.
@pytest.mark.parametrize("pillow, chunks, as_mode", [
    (lambda: PillowImage.fromarray(VALUES), [GAMMA_1], "L"),
    (lambda: PillowImage.fromarray(VALUES), [SRGB_GAMMA, CHROMA], "L"),
    (lambda: PillowImage.fromarray(np.dstack([VALUES, VALUES[::-1], VALUES.T.reshape(2, 4)])), [GAMMA_1], "RGB"),
    (lambda: PillowImage.fromarray(np.dstack([VALUES, VALUES[::-1], VALUES])), [SRGB], "RGB"),
    (lambda: PillowImage.fromarray(np.dstack([np.full((2, 4), 255, np.uint8), VALUES, VALUES, np.full((2, 4), 128,
                                                                                                    np.uint8)])),
     [GAMMA_1], "RGB"),
    (lambda: PillowImage.fromarray(np.dstack([VALUES, VALUES[::-1]])), [GAMMA_1], "L"),
    (lambda: PillowImage.fromarray(VALUES).convert("1"), [], "L"),
    (lambda: PillowImage.fromarray(VALUES).quantize(4), [GAMMA_1], "RGB"),
], ids=["grey-gamma-1", "grey-srgb-chroma", "rgb-gamma-1", "rgb-srgb", "rgba-half-alpha", "grey-alpha", "1-bit",
        "palette"])
def test_png_files_load_with_the_values_they_store(zemb, tmp_path, pillow, chunks, as_mode):
    path = tmp_path / "pillow.png"
    pillow().save(path, pnginfo=_chunks(*chunks))
    expected = np.asarray(PillowImage.open(path).convert(as_mode))
    loaded = zemb.Image.CreateFromFile(str(path))
    assert loaded.IsValid(), zemb.GetLastErrorMessage()
    assert loaded.GetType() == (zemb.ImageTypeEnum.Mono8 if as_mode == "L" else zemb.ImageTypeEnum.BGR8)
    pixels = np.asarray(loaded)
    np.testing.assert_array_equal(pixels if as_mode == "L" else pixels[..., ::-1], expected)
    del pixels
    zemb.ImageDestroy(loaded)


@pytest.mark.parametrize("pixels, colour_type", [(GREY.astype(np.uint16) * 257, 0),
                                                 (COLOUR.astype(np.uint16) * 257, 2)], ids=["grey16", "rgb16"])
def test_16_bit_files_are_refused_saying_so(zemb, tmp_path, pixels, colour_type):
    path = tmp_path / "deep.png"
    write_png(path, pixels, colour_type, 16)
    assert not zemb.Image.CreateFromFile(str(path)).IsValid()
    code, message = last_error(zemb)
    assert code < 0 and str(path) in message and "16-bit samples" in message


def test_caller_memory_is_borrowed_or_copied_as_asked():
    pixels = np.zeros((3, 5), np.uint8)
    borrowed = native.image_create(1, 5, 3, pixels, own_memory=False)
    copied = native.image_create(1, 5, 3, pixels, own_memory=True)
    pixels[1, 2] = 99
    assert native.image_pixels(borrowed)[1, 2, 0] == 99
    assert native.image_pixels(copied)[1, 2, 0] == 0
    native.image_destroy(borrowed, True)
    native.image_destroy(copied, True)
    pixels[0, 0] = 1  # still the caller's: the library did not free it


def test_clone_owns_its_memory(zemb, make_image):
    image = make_image("BGR8", 8, 4)
    np.asarray(image)[:] = 7
    clone = image.Clone()
    np.asarray(image)[:] = 9
    assert np.asarray(clone).ctypes.data != np.asarray(image).ctypes.data
    zemb.ImageDestroy(image)
    assert clone.IsValid() and (np.asarray(clone) == 7).all()
    zemb.Image.Destroy(clone)


@pytest.mark.parametrize("width, height", [(16, 16), (2048, 1536)])
def test_a_reused_block_comes_back_zeroed(zemb, make_image, width, height):
    image = make_image("Mono8", width, height)
    np.asarray(image)[:] = 255
    zemb.ImageDestroy(image, False)
    assert not np.asarray(make_image("Mono8", width, height)).any()


def test_destroyed_and_forged_handles_fail_cleanly(zemb, make_image, tmp_path):
    image = make_image("Mono8", 4, 4)
    zemb.ImageDestroy(image)
    assert not image.IsValid()
    assert last_error(zemb) == (0, "")
    for call, failed in [(image.GetSize, lambda s: (s.width, s.height) == (0, 0)),
                         (image.GetType, lambda image_type: int(image_type) == 0),
                         (lambda: image.SaveImage(str(tmp_path / "x.png")), lambda ok: ok is False),
                         (image.Clone, lambda clone: not clone.IsValid()),
                         (lambda: zemb.ImageDestroy(image), lambda result: result is None)]:
        result = call()
        code, message = last_error(zemb)
        assert code < 0 and "invalid or destroyed image handle" in message
        assert failed(result)
    assert not any(tmp_path.iterdir())
    assert not zemb.Image().IsValid()
    for forged in [native.Handle(1, 0), native.Handle(0xFFFFFFFF, 1), native.Handle(2, 0xFFFFFFFF)]:
        assert not native.image_valid(forged) and native.image_pixels(forged) is None


@pytest.mark.parametrize("image_type, width, height, fault", [
    (1, 0, 5, "not positive"), (1, 5, -1, "not positive"), (3, 70000, 10, "too large"),
    (3, 65536, 65536, "too large"), (0, 4, 4, "unsupported image type 0"), (7, 4, 4, "unsupported image type 7"),
])
def test_bad_types_and_sizes_are_refused(image_type, width, height, fault):
    handle = native.image_create(image_type, width, height)
    assert handle.slot == 0
    code, message = native.last_error()
    assert code < 0 and message.startswith("Image::Create: ") and fault in message


def _png_bytes(tmp_path):
    path = tmp_path / "good.png"
    write_png(path, COLOUR, 2)
    return path.read_bytes()


def _claiming_size(png, width, height):
    """The PNG with its header claiming another size (and a valid checksum)."""
    header = struct.pack(">II", width, height) + png[24:29]
    return png[:16] + header + struct.pack(">I", zlib.crc32(b"IHDR" + header)) + png[33:]


@pytest.mark.parametrize("content, fault", [
    (lambda good: b"", "not a readable PNG"),
    (lambda good: good[:20], "not a readable PNG"),
    (lambda good: good[:-20], "ends early"),
    (lambda good: bytes(RNG.integers(0, 256, 500, dtype=np.uint8)), "not a readable PNG"),
    (lambda good: _claiming_size(good, 30000, 30000), "truncated"),
    (lambda good: _claiming_size(good, 100000, 2), "too large"),
], ids=["empty", "truncated-header", "truncated-data", "random-bytes", "claims-30000-squared", "claims-too-wide"])
def test_bad_png_files_are_refused_with_the_fault(zemb, tmp_path, content, fault):
    path = tmp_path / "bad.png"
    path.write_bytes(content(_png_bytes(tmp_path)))
    image = zemb.Image.CreateFromFile(str(path))
    assert not image.IsValid()
    code, message = last_error(zemb)
    assert code < 0 and str(path) in message and fault in message


def test_missing_and_non_file_paths_are_refused(zemb, tmp_path):
    for path in [tmp_path / "missing.png", tmp_path]:
        assert not zemb.Image.CreateFromFile(str(path)).IsValid()
        assert str(path) in zemb.GetLastErrorMessage()
    # A path that is not UTF-8 still gives a message Python can decode.
    assert not zemb.Image.CreateFromFile(bytes(tmp_path) + b"/caf\xe9.png").IsValid()
    assert zemb.GetLastErrorMessage().endswith("caf\\xE9.png': cannot open: No such file or directory")


def test_failed_saves_leave_no_file_and_keep_the_earlier_one(zemb, make_image, tmp_path, interrupted_save):
    image = make_image("BGR8", 256, 256)
    np.asarray(image)[:] = RNG.integers(0, 256, (256, 256, 3), dtype=np.uint8)
    (tmp_path / "directory.png").mkdir()
    for target in [tmp_path / "missing" / "a.png", tmp_path / "directory.png"]:
        assert not image.SaveImage(str(target))
        assert str(target) in zemb.GetLastErrorMessage()

    assert interrupted_save(image.SaveImage, tmp_path / "earlier.png", 4096) == (False, b"earlier content")
    assert "File too large" in zemb.GetLastErrorMessage()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["directory.png", "earlier.png"]


def test_images_can_be_used_from_several_threads(zemb, tmp_path):
    faults = []

    def work(index):
        for round_ in range(20):
            image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(40 + index, 30))
            np.asarray(image)[:] = index + round_
            path = tmp_path / f"{index}.png"
            loaded = zemb.Image.CreateFromFile(str(path)) if image.SaveImage(str(path)) else zemb.Image()
            if not loaded.IsValid() or not (np.asarray(loaded) == index + round_).all():
                faults.append((index, round_, zemb.GetLastErrorMessage()))
            zemb.ImageDestroy(loaded, round_ % 2 == 0)
            zemb.ImageDestroy(image, round_ % 2 == 1)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert faults == []


def test_rgb8_saved_and_loaded_keeps_its_colours_as_bgr8(zemb, make_image, tmp_path):
    image = make_image("RGB8", 7, 5)
    rgb = RNG.integers(0, 256, (5, 7, 3), dtype=np.uint8)
    np.asarray(image)[:] = rgb
    path = tmp_path / "rgb.png"
    assert image.SaveImage(str(path))
    loaded = zemb.Image.CreateFromFile(str(path))
    try:
        assert loaded.GetType() == zemb.ImageTypeEnum.BGR8
        np.testing.assert_array_equal(np.asarray(loaded)[..., ::-1], rgb)
    finally:
        zemb.ImageDestroy(loaded)


@pytest.mark.parametrize("name", ["image.jpg", "image.JPEG", "image.bmp", "image", "image.png.tmp", "png"])
def test_save_refuses_names_of_formats_it_does_not_write(zemb, make_image, tmp_path, name):
    image = make_image("Mono8", 4, 3)
    assert image.SaveImage(str(tmp_path / name)) is False
    code, message = last_error(zemb)
    assert code == -6 and message.endswith(": images are saved as PNG only (.png)") and name in message
    assert list(tmp_path.iterdir()) == []


def test_save_takes_png_in_any_case(zemb, make_image, tmp_path):
    image = make_image("Mono8", 4, 3)
    assert image.SaveImage(str(tmp_path / "IMAGE.Png"))
    assert read_png(tmp_path / "IMAGE.Png")[:2] == (0, 8)


def test_rgb8_view_covers_every_pixel_and_reaches_the_file(zemb, make_image, tmp_path):
    image = make_image("RGB8", 7, 5)
    view = np.asarray(image)
    assert view.shape == (5, 7, 3) and view.strides == (21, 3, 1)
    rgb = RNG.integers(0, 256, view.shape, dtype=np.uint8)
    view[:] = rgb
    path = tmp_path / "rgb_view.png"
    assert image.SaveImage(str(path))
    np.testing.assert_array_equal(read_png(path)[2], rgb)
