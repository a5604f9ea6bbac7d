"""Device and DeviceInfo: what reaches the library and how its answers come back."""
import struct

import pytest

from conftest import DEVICE_HANDLE as HANDLE
from conftest import signature as signature_of

INFO_SIZE = 292


def info_bytes(name=b"", sn=b"", date=b"", port=b"", port_type=0, cameraid=0, boardmodel=0, x2=0, color=0, near=0,
               far=0, firmware=b"", mode=0, x1=0, cover=0, extra=0):
    """A DeviceInfo record in the library's layout."""
    record = struct.pack("<32s32s32s32sIIiB3xIii32s96xIBBBx", name, sn, date, port, port_type, cameraid, boardmodel,
                         x2, color, near, far, firmware, mode, x1, cover, extra)
    assert len(record) == INFO_SIZE
    return record


@pytest.mark.parametrize("cls", ["Device", "DeviceInfo"])
def test_classes_have_no_constructor(zemb, fake, cls):
    with pytest.raises(TypeError, match=rf"^PyZemb\.{cls}: No constructor defined!$"):
        getattr(zemb, cls)()
    assert fake.calls() == []


@pytest.mark.parametrize(
    "method, args, op, passed",
    [
        ("IsValid", (), "Device::IsValid", []),
        ("IsFirmwareMatch", (), "Device::IsFirmwareMatch", []),
    ],
)
@pytest.mark.parametrize("answer", [True, False])
def test_queries_pass_the_handle_and_return_the_answer(device, fake, method, args, op, passed, answer):
    fake.script(op, result=answer)
    assert getattr(device, method)(*args) is answer
    assert fake.calls() == [(op, [HANDLE] + passed)]


def test_print_goes_to_the_library(device, fake):
    assert device.Print() is None
    assert fake.calls() == [("Device::Print", [HANDLE])]


def test_destroy_passes_a_copy_and_leaves_the_handle(zemb, device, fake):
    assert zemb.Device.Destroy(device) is None
    device.IsValid()
    assert fake.calls() == [("Device::Destroy", [HANDLE]), ("Device::IsValid", [HANDLE])]


@pytest.mark.parametrize(
    "call",
    [
        lambda z: z.Device.Destroy(None),
        lambda z: z.Device.Destroy(),
        lambda z: z.Device.Print(None),
        lambda z: z.Device.GetDeviceInfo(None),
        lambda z: z.Device.GetNetworkConfig(None, z.NetworkDevice_LeftCamera),
    ],
    ids=["Destroy(None)", "Destroy()", "Print(None)", "GetDeviceInfo(None)", "GetNetworkConfig(None, ...)"],
)
def test_missing_device_never_reaches_the_library(zemb, fake, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(zemb)
    assert fake.calls() == []


def test_device_info_fields(zemb, device, fake):
    name31 = b"N" * 31
    sn32 = b"S" * 32  # no NUL: the field's end is the limit
    fake.script("Device::GetDeviceInfo", result=True, info=info_bytes(
        name=name31, sn=sn32, date=b"2020-11-05\0junk", port=b"eth1", port_type=2, cameraid=3, boardmodel=-7, x2=0xFF,
        color=5, near=500, far=1000, firmware=b"2.4.3", mode=4, x1=1, cover=0, extra=2))
    ok, info = device.GetDeviceInfo()
    assert ok is True and type(info) is zemb.DeviceInfo
    assert fake.calls() == [("Device::GetDeviceInfo", [HANDLE, bytes(INFO_SIZE)])]  # zeroed before the call
    assert (info.name, info.sn, info.factroydate, info.port) == ("N" * 31, "S" * 32, "2020-11-05", "eth1")
    # enumeration fields are objects of their type (referring into the record), not copies of members
    assert type(info.type) is zemb.PortType and info.type == zemb.PortType.PortType_GIGE
    assert type(info.cameraid) is zemb.CameraID and info.cameraid == zemb.CameraID.CameraID_Both
    assert info.support_capture_mode == zemb.CaptureMode.CaptureMode_Ultra
    assert type(info.support_color) is zemb.ProjectorColor and int(info.support_color) == 5
    assert (info.boardmodel, info.workingdist_near_mm, info.workingdist_far_mm) == (-7, 500, 1000)
    # any non-zero byte is true
    assert (info.support_x1, info.support_x2, info.support_protective_cover, info.support_extra) == (
        True, True, False, True)


@pytest.mark.parametrize("flag", [True, False])
def test_device_info_when_the_library_writes_nothing(zemb, device, fake, flag):
    fake.script("Device::GetDeviceInfo", result=flag)
    ok, info = device.GetDeviceInfo()
    assert ok is flag
    assert (info.name, info.sn, info.factroydate, info.port) == ("", "", "", "")
    assert int(info.type) == int(info.cameraid) == int(info.support_color) == int(info.support_capture_mode) == 0
    assert (info.boardmodel, info.workingdist_near_mm, info.workingdist_far_mm) == (0, 0, 0)
    assert not (info.support_x1 or info.support_x2 or info.support_protective_cover or info.support_extra)


def test_device_info_text_that_is_not_utf8(device, fake):
    fake.script("Device::GetDeviceInfo", result=True, info=info_bytes(name=b"\xff\xfe", sn=b"ok"))
    _, info = device.GetDeviceInfo()
    assert info.sn == "ok"
    with pytest.raises(UnicodeDecodeError):
        info.name


@pytest.mark.parametrize("field, value", [("boardmodel", 3), ("name", "x"), ("type", 0), ("support_x1", True)])
def test_device_info_is_read_only(device, field, value):
    _, info = device.GetDeviceInfo()
    with pytest.raises(AttributeError):
        setattr(info, field, value)


def test_device_info_is_a_snapshot_per_call(device, fake):
    fake.script("Device::GetDeviceInfo", result=True, info=info_bytes(name=b"first"))
    _, first = device.GetDeviceInfo()
    fake.script("Device::GetDeviceInfo", result=True, info=info_bytes(name=b"second"))
    _, second = device.GetDeviceInfo()
    kind = first.type
    del first
    assert (second.name, int(kind)) == ("second", 0)


@pytest.mark.parametrize("library_result, expected", [(0, True), (1, False), (-1, False), (-2147483648, False)])
def test_set_network_config_is_true_exactly_for_zero(zemb, device, fake, library_result, expected):
    fake.script("Device::SetNetworkConfig", result=library_result)
    assert device.SetNetworkConfig(zemb.NetworkDevice_LeftCamera, zemb.NetworkType_STATIC, "10.0.0.5",
                                   "255.255.255.0", "10.0.0.1") is expected
    assert fake.calls() == [("Device::SetNetworkConfig", [HANDLE, 1, 1, b"10.0.0.5", b"255.255.255.0", b"10.0.0.1"])]


@pytest.mark.parametrize(
    "texts, passed",
    [
        ((None, None, None), [None, None, None]),
        ((b"1.2.3.4", bytearray(b"255.0.0.0"), ""), [b"1.2.3.4", b"255.0.0.0", b""]),
        (("x" * 40, "\xff", "ab"), [b"x" * 40, "\xff".encode(), b"ab"]),  # unchecked: the library judges
    ],
)
def test_set_network_config_passes_texts_unchanged(zemb, device, fake, texts, passed):
    device.SetNetworkConfig(zemb.NetworkDevice_LightMachine, zemb.NetworkType_DHCP, *texts)
    assert fake.calls() == [("Device::SetNetworkConfig", [HANDLE, 0, 0] + passed)]


@pytest.mark.parametrize(
    "args",
    [
        lambda z: (0, z.NetworkType_DHCP, None, None, None),
        lambda z: (z.NetworkDevice_LightMachine, 1, None, None, None),
        lambda z: (z.NetworkDevice_LightMachine, None, None, None, None),
        lambda z: (z.NetworkType_DHCP, z.NetworkDevice_LightMachine, None, None, None),
        lambda z: (z.NetworkDevice_LightMachine, z.NetworkType_DHCP, 1, None, None),
        lambda z: (z.NetworkDevice_LightMachine, z.NetworkType_DHCP, None, None),
    ],
    ids=["int endpoint", "int type", "None type", "swapped enumerations", "number text", "too few"],
)
def test_set_network_config_refusals(zemb, device, fake, args):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        device.SetNetworkConfig(*args(zemb))
    assert fake.calls() == []


def test_get_network_config_returns_what_the_library_wrote(zemb, device, fake):
    fake.script("Device::GetNetworkConfig", result=0, type=1, address=b"192.168.10.21\0zz", netmask=b"2" * 16,
                gateway=b"192.168.10.1", mtu=9000)
    result = device.GetNetworkConfig(zemb.NetworkDevice_RightCamera)
    assert result == (zemb.NetworkType_STATIC, b"192.168.10.21", b"2" * 16, b"192.168.10.1", 9000)
    assert type(result[0]) is zemb.NetworkType
    # out-values zeroed before the call
    assert fake.calls() == [("Device::GetNetworkConfig", [HANDLE, 2, 0, bytes(16), bytes(16), bytes(16), 0])]


@pytest.mark.parametrize("library_result", [0, -3])
def test_get_network_config_when_the_library_writes_nothing(zemb, device, fake, library_result):
    fake.script("Device::GetNetworkConfig", result=library_result)
    assert device.GetNetworkConfig(zemb.NetworkDevice_ExtraCamera) == (zemb.NetworkType_DHCP, b"", b"", b"", 0)


@pytest.mark.parametrize("endpoint", [1, None, "LeftCamera"])
def test_get_network_config_refusals(device, fake, endpoint):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        device.GetNetworkConfig(endpoint)
    assert fake.calls() == []


@pytest.mark.parametrize(
    "member, signature",
    [
        ("Destroy", "Destroy(arg0: PyZemb.Device) -> None"),
        ("IsValid", "IsValid(self: PyZemb.Device) -> bool"),
        ("Print", "Print(self: PyZemb.Device) -> None"),
        ("GetDeviceInfo", "GetDeviceInfo(self: PyZemb.Device) -> Tuple[bool, PyZemb.DeviceInfo]"),
        ("IsFirmwareMatch", "IsFirmwareMatch(self: PyZemb.Device) -> bool"),
        ("SetNetworkConfig", "SetNetworkConfig(self: PyZemb.Device, arg0: PyZemb.NetworkDevice, "
                             "arg1: PyZemb.NetworkType, arg2: str, arg3: str, arg4: str) -> bool"),
        ("GetNetworkConfig", "GetNetworkConfig(self: PyZemb.Device, arg0: PyZemb.NetworkDevice) -> "
                             "Tuple[PyZemb.NetworkType, bytes, bytes, bytes, int]"),
    ],
)
def test_member_signatures_without_docstrings(zemb, member, signature):
    function = getattr(zemb.Device, member)
    assert signature_of(function) == signature
    assert "\n" not in function.__doc__.strip()  # the signature line alone


def test_members_and_properties_in_order(zemb):
    assert [name for name in vars(zemb.Device) if not name.startswith("_")] == [
        "Destroy", "IsValid", "Print", "GetDeviceInfo", "IsFirmwareMatch", "SetNetworkConfig", "GetNetworkConfig"]
    assert [name for name in vars(zemb.DeviceInfo) if not name.startswith("_")] == [
        "name", "sn", "factroydate", "port", "type", "cameraid", "boardmodel", "support_x2", "support_color",
        "workingdist_near_mm", "workingdist_far_mm", "support_x1", "support_capture_mode",
        "support_protective_cover", "support_extra"]
