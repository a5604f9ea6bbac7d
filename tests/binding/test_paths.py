"""File paths and the texts that name a device or an address: one holding a NUL byte is refused with
ValueError before the library is called, as Python's open() refuses such a path (cut at the NUL, it
would name another file, device or address, and the call would answer for that one); every other text
passes its bytes, None a null pointer."""
import pytest

from buffers import holding

# Each call is given the text and an image naming something (Image() would be refused by SaveWithImage).
PATH_CALLS = [
    ("Image::CreateFromFile", lambda z, p, image: z.Image.CreateFromFile(p)),
    ("Image::SaveImage", lambda z, p, image: z.Image().SaveImage(p)),
    ("PointMap::CreateFromFile", lambda z, p, image: z.PointMap.CreateFromFile(p, z.Size(4, 4), z.Millimeter)),
    ("PointMap::Save", lambda z, p, image: z.PointMap().Save(p)),
    ("PointMap::Save", lambda z, p, image: z.PointMap().SaveWithImage(p, image)),
    ("DepthMap::SaveDepthMap", lambda z, p, image: z.DepthMap().SaveDepthMap(p, True)),
    ("X1::SaveEncodedImagesData", lambda z, p, image: z.X1().SaveEncodedImagesData(p)),
    ("X1::LoadSettingFromFile", lambda z, p, image: z.X1().LoadSettingFromFile(p)),
    ("X1::SaveSettingToFile", lambda z, p, image: z.X1().SaveSettingToFile(p)),
    ("X2::SaveEncodedImagesData", lambda z, p, image: z.X2().SaveEncodedImagesData(p)),
    ("X2::LoadSettingFromFile", lambda z, p, image: z.X2().LoadSettingFromFile(p)),
    ("X2::SaveSettingToFile", lambda z, p, image: z.X2().SaveSettingToFile(p)),
]
TEXT_CALLS = [
    ("SystemFindDevice", 0, lambda z, t, image: z.SystemFindDevice(t)),
    ("Device::SetNetworkConfig", 3,
     lambda z, t, image: z.Device.SetNetworkConfig(z.SystemFindDevice("x"), z.NetworkDevice_LeftCamera,
                                                   z.NetworkType_STATIC, t, "255.0.0.0", "10.0.0.1")),
    ("Device::SetNetworkConfig", 5,
     lambda z, t, image: z.Device.SetNetworkConfig(z.SystemFindDevice("x"), z.NetworkDevice_LeftCamera,
                                                   z.NetworkType_STATIC, "10.0.0.5", "255.0.0.0", t)),
]
CALLS = [(op, 0 if op.endswith("::CreateFromFile") else 1, call) for op, call in PATH_CALLS] + TEXT_CALLS


@pytest.mark.parametrize("op, where, call", CALLS, ids=[f"{op} {i}" for i, (op, _, _) in enumerate(CALLS)])
def test_a_text_with_a_nul_byte_never_reaches_the_library(zemb, fake, op, where, call):
    """`where` is the text's place among the recorded arguments (after the instance's handle for a
    method)."""
    image = holding(fake, "Image::Create", [7, 1], lambda: zemb.ImageCreate(zemb.Mono8, zemb.Size(2, 2)))
    for text in ("out\0.png", b"out\0.png", bytearray(b"\0"), "ZX1M2103A017\0junk"):
        with pytest.raises(ValueError, match="embedded null byte in a (file path|text argument)"):
            call(zemb, text, image)
    assert fake.calls(op) == []
    call(zemb, "out/é.png", image)
    call(zemb, b"raw\xff", image)
    call(zemb, None, image)
    assert [args[where] for args in fake.calls(op)] == ["out/é.png".encode(), b"raw\xff", None]
