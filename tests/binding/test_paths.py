"""File paths: a path holding a NUL byte is refused with ValueError before the library is called, as
Python's open() refuses it (cut at the NUL, it would name another file and the call would answer for
that one); every other path passes its bytes, None a null pointer."""
import pytest

PATH_CALLS = [
    ("Image::CreateFromFile", lambda z, p: z.Image.CreateFromFile(p)),
    ("Image::SaveImage", lambda z, p: z.Image().SaveImage(p)),
    ("PointMap::CreateFromFile", lambda z, p: z.PointMap.CreateFromFile(p, z.Size(4, 4), z.Millimeter)),
    ("PointMap::Save", lambda z, p: z.PointMap().Save(p)),
    ("PointMap::Save", lambda z, p: z.PointMap().SaveWithImage(p, z.Image())),
    ("DepthMap::SaveDepthMap", lambda z, p: z.DepthMap().SaveDepthMap(p, True)),
    ("X1::SaveEncodedImagesData", lambda z, p: z.X1().SaveEncodedImagesData(p)),
    ("X1::LoadSettingFromFile", lambda z, p: z.X1().LoadSettingFromFile(p)),
    ("X1::SaveSettingToFile", lambda z, p: z.X1().SaveSettingToFile(p)),
    ("X2::SaveEncodedImagesData", lambda z, p: z.X2().SaveEncodedImagesData(p)),
    ("X2::LoadSettingFromFile", lambda z, p: z.X2().LoadSettingFromFile(p)),
    ("X2::SaveSettingToFile", lambda z, p: z.X2().SaveSettingToFile(p)),
]


@pytest.mark.parametrize("op, call", PATH_CALLS, ids=[f"{op} {i}" for i, (op, _) in enumerate(PATH_CALLS)])
def test_a_path_with_a_nul_byte_never_reaches_the_library(zemb, fake, op, call):
    for path in ("out\0.png", b"out\0.png", bytearray(b"\0")):
        with pytest.raises(ValueError, match="embedded null byte"):
            call(zemb, path)
    assert fake.calls(op) == []
    call(zemb, "out/é.png")
    call(zemb, b"raw\xff")
    call(zemb, None)
    where = 0 if op.endswith("::CreateFromFile") else 1  # after the instance's handle, for a method
    assert [args[where] for args in fake.calls(op)] == ["out/é.png".encode(), b"raw\xff", None]
