"""System lifecycle and discovery: what reaches the library and how its answers come back."""
import threading
import time

import pytest

from conftest import signature as signature_of

EMPTY = [0, 0]


def handles_of(zemb, fake, devices):
    """The handle words each Device holds, as the double records them on a later call."""
    fake.reset()
    fake.script("Device::IsValid", result=True)
    for device in devices:
        device.IsValid()
    return [args[0] for args in fake.calls("Device::IsValid")]


@pytest.mark.parametrize("count, status", [(0, 0), (3, -5), (16, 0), (20, 0)])
def test_list_sizes_the_result_by_the_reported_count(zemb, fake, count, status):
    written = [[i + 1, 100 + i] for i in range(count)]  # the double writes only the first 16
    fake.script("SystemListDevices", result=status, count=count, devices=written)
    result = zemb.SystemListDevices(zemb.SystemListDeviceTypeEnum.All)
    assert isinstance(result, tuple) and result[0] == status
    devices = result[1]
    assert all(type(d) is zemb.Device for d in devices)
    assert handles_of(zemb, fake, devices) == written[:16] + [EMPTY] * (count - 16)


@pytest.mark.parametrize("kind, value", [("USB", 1), ("GigE", 2), ("All", 3)])
def test_list_passes_16_empty_handles_a_zero_count_and_the_kind(zemb, fake, kind, value):
    zemb.SystemListDevices(getattr(zemb.SystemListDeviceTypeEnum, kind))
    assert fake.calls() == [("SystemListDevices", [[EMPTY] * 16, 16, 0, value])]


REFUSED_KINDS = {
    "int": lambda z: ((3,), {}),
    "None": lambda z: ((None,), {}),
    "text": lambda z: (("All",), {}),
    "other enumeration": lambda z: ((z.NetworkDevice.NetworkDevice_LightMachine,), {}),
    "keyword arg0": lambda z: ((), {"arg0": z.SystemListDeviceTypeEnum.All}),
    "missing": lambda z: ((), {}),
}


@pytest.mark.parametrize("function", ["SystemListDevices", "SystemListDeviceTypeToString"])
@pytest.mark.parametrize("refused", REFUSED_KINDS.values(), ids=REFUSED_KINDS.keys())
def test_kind_refusals_never_reach_the_library(zemb, fake, function, refused):
    args, kwargs = refused(zemb)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        getattr(zemb, function)(*args, **kwargs)
    assert fake.calls() == []


@pytest.mark.parametrize(
    "scripted, expected",
    [("GigE", "GigE"), ("", ""), (None, None), ("ünï", "ünï")],
)
def test_kind_to_string(zemb, fake, scripted, expected):
    fake.script("SystemListDeviceType::ToString", result=scripted)
    assert zemb.SystemListDeviceTypeToString(zemb.SystemListDeviceTypeEnum.GigE) == expected
    assert fake.calls() == [("SystemListDeviceType::ToString", [2])]


def test_kind_to_string_refuses_text_that_is_not_utf8(zemb, fake):
    fake.script("SystemListDeviceType::ToString", result={"hex": "ff00"})
    with pytest.raises(UnicodeDecodeError):
        zemb.SystemListDeviceTypeToString(zemb.SystemListDeviceTypeEnum.USB)


@pytest.mark.parametrize(
    "args, kwargs, passed",
    [
        (("ZX2P2011B042",), {}, b"ZX2P2011B042"),
        ((), {"serialNumber": "SN-1"}, b"SN-1"),
        ((), {"serialNumber": None}, None),
        (("",), {}, b""),
        ((b"\xff\x01",), {}, b"\xff\x01"),
        ((bytearray(b"abc"),), {}, b"abc"),
        (("ü",), {}, "ü".encode()),
    ],
)
def test_find_passes_the_serial_number(zemb, fake, args, kwargs, passed):
    fake.script("SystemFindDevice", result=[4, 9])
    device = zemb.SystemFindDevice(*args, **kwargs)
    assert fake.calls() == [("SystemFindDevice", [passed])]
    assert type(device) is zemb.Device
    assert handles_of(zemb, fake, [device]) == [[4, 9]]


def test_find_returns_whatever_handle_the_library_gives(zemb, fake):
    first, second = zemb.SystemFindDevice("x"), zemb.SystemFindDevice("x")
    assert first is not second
    assert handles_of(zemb, fake, [first, second]) == [EMPTY, EMPTY]


@pytest.mark.parametrize("args, kwargs", [((5,), {}), ((), {"serial": "x"}), (("a", "b"), {})])
def test_find_refusals(zemb, fake, args, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        zemb.SystemFindDevice(*args, **kwargs)
    assert fake.calls() == []


@pytest.mark.parametrize("function", ["SystemInit", "SystemIsInited"])
@pytest.mark.parametrize("answer", [True, False])
def test_lifecycle_answers_come_back_unchanged(zemb, fake, function, answer):
    fake.script(function, result=answer)
    assert getattr(zemb, function)() is answer
    assert fake.calls() == [(function, [])]


def test_every_shutdown_reaches_the_library(zemb, fake):
    assert zemb.SystemShutdown() is None
    assert zemb.SystemShutdown() is None
    assert fake.calls() == [("SystemShutdown", []), ("SystemShutdown", [])]


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        ("SystemInit", "SystemInit() -> bool", "Initialize system."),
        ("SystemIsInited", "SystemIsInited() -> bool", "System Is Inited?"),
        ("SystemShutdown", "SystemShutdown() -> None", "Shut down the system."),
        ("SystemFindDevice", "SystemFindDevice(serialNumber: str) -> PyZemb.Device",
         "Find the device with serial number."),
        ("SystemListDevices", "SystemListDevices(arg0: PyZemb.SystemListDeviceTypeEnum) -> "
                              "Tuple[int, List[PyZemb.Device]]", None),
        ("SystemListDeviceTypeToString", "SystemListDeviceTypeToString(arg0: PyZemb.SystemListDeviceTypeEnum) -> str",
         None),
    ],
)
def test_docstrings(zemb, function, signature, doc):
    assert signature_of(getattr(zemb, function)) == signature
    assert getattr(zemb, function).__doc__.strip().split("\n")[1:] == (["", doc] if doc else [])


@pytest.mark.parametrize(
    "op, call",
    [
        ("SystemListDevices", lambda z: z.SystemListDevices(z.SystemListDeviceTypeEnum.All)),
        ("Device::GetNetworkConfig", lambda z: z.SystemFindDevice("x").GetNetworkConfig(z.NetworkDevice_LeftCamera)),
    ],
)
def test_other_threads_run_while_the_library_works(zemb, fake, op, call):
    fake.script(op, pause_ms=400)
    worker = threading.Thread(target=call, args=(zemb,))
    longest_wait, last = 0.0, time.monotonic()
    worker.start()
    while worker.is_alive():  # with the lock held through the call, one wait here would last 400 ms
        now = time.monotonic()
        longest_wait, last = max(longest_wait, now - last), now
    worker.join()
    assert len(fake.calls(op)) == 1
    assert longest_wait < 0.2
