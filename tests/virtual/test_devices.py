"""Discovery and devices of the virtual library, end to end: the built-in catalogue, identity, network
settings, the system's lifecycle, stale and forged handles, threads."""
import ctypes
import threading

import pytest

from conftest import LIBRARY

X1_SERIAL = "ZX1M2103A017"
X2_SERIAL = "ZX2P2011B042"
NOT_INITIALIZED, INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND, NOT_SUPPORTED = -2, -3, -4, -5, -6


def error(zemb):
    return zemb.GetLastError(), zemb.GetLastErrorMessage()


def identity(device):
    ok, info = device.GetDeviceInfo()
    assert ok is True
    return {
        "name": info.name, "sn": info.sn, "factroydate": info.factroydate, "port": info.port, "type": int(info.type),
        "cameraid": int(info.cameraid), "boardmodel": info.boardmodel, "support_x1": info.support_x1,
        "support_x2": info.support_x2, "support_color": int(info.support_color),
        "support_capture_mode": int(info.support_capture_mode),
        "workingdist": (info.workingdist_near_mm, info.workingdist_far_mm),
        "support_protective_cover": info.support_protective_cover, "support_extra": info.support_extra,
    }


BUILTIN = {
    X1_SERIAL: {
        "name": "Zemb X1 Mini", "sn": X1_SERIAL, "factroydate": "2021-03-17", "port": "USB3.0 bus 2 port 4",
        "type": 1, "cameraid": 1, "boardmodel": 3, "support_x1": True, "support_x2": False, "support_color": 4,
        "support_capture_mode": 1 | 2 | 4 | 8, "workingdist": (300, 600), "support_protective_cover": False,
        "support_extra": False,
    },
    X2_SERIAL: {
        "name": "Zemb X2 Pro", "sn": X2_SERIAL, "factroydate": "2020-11-05", "port": "eth1", "type": 2,
        "cameraid": 3, "boardmodel": 5, "support_x1": True, "support_x2": True, "support_color": 1 | 4 | 8,
        "support_capture_mode": 1 | 2 | 4 | 8 | 16 | 64, "workingdist": (500, 1000),
        "support_protective_cover": True, "support_extra": False,
    },
}


def test_discovery_finds_the_builtin_devices(system):
    zemb = system
    status, devices = zemb.SystemListDevices(zemb.SystemListDeviceTypeEnum.All)
    assert status == 0 and error(zemb) == (0, "")
    assert [identity(d) for d in devices] == list(BUILTIN.values())
    assert all(d.IsValid() and d.IsFirmwareMatch() for d in devices)


@pytest.mark.parametrize("kind, serials", [("USB", [X1_SERIAL]), ("GigE", [X2_SERIAL]),
                                           ("All", [X1_SERIAL, X2_SERIAL])])
def test_listing_honours_the_kind(system, kind, serials):
    status, devices = system.SystemListDevices(getattr(system.SystemListDeviceTypeEnum, kind))
    assert status == 0
    assert [identity(d)["sn"] for d in devices] == serials


@pytest.mark.parametrize("serial", [X1_SERIAL, X2_SERIAL])
def test_find_by_serial_number(system, serial):
    device = system.SystemFindDevice(serialNumber=serial)
    assert device.IsValid() and identity(device) == BUILTIN[serial]


@pytest.mark.parametrize(
    "serial, code, message",
    [
        ("ZX2P2011B04", NOT_FOUND, 'SystemFindDevice: no device has serial number "ZX2P2011B04"'),
        (X2_SERIAL.lower(), NOT_FOUND, "no device has serial number"),
        (X2_SERIAL + "X" * 40, NOT_FOUND, "no device has serial number"),
        (b"\xffZX\n", NOT_FOUND, r'no device has serial number "\xffZX\x0a"'),
        ("", INVALID_ARGUMENT, "SystemFindDevice: serial number is empty"),
        (None, INVALID_ARGUMENT, "SystemFindDevice: serial number is null"),
    ],
)
def test_find_failures(system, serial, code, message):
    device = system.SystemFindDevice(serial)
    assert (system.GetLastError(), message in system.GetLastErrorMessage()) == (code, True)
    assert device.IsValid() is False


def test_one_handle_per_device_and_destroy(system):
    zemb = system
    listed_x1, listed_x2 = zemb.SystemListDevices(zemb.All)[1]
    found_x2 = zemb.SystemFindDevice(X2_SERIAL)
    zemb.Device.Destroy(found_x2)
    assert error(zemb) == (0, "")
    # The handle was the device's: every copy of it is stale now, the other device's is untouched.
    assert (found_x2.IsValid(), listed_x2.IsValid(), listed_x1.IsValid()) == (False, False, True)
    zemb.Device.Destroy(listed_x2)
    assert zemb.GetLastError() == INVALID_HANDLE
    # The device is still there and is listed again under a new handle.
    relisted = zemb.SystemFindDevice(X2_SERIAL)
    assert relisted.IsValid() and identity(relisted)["sn"] == X2_SERIAL and not listed_x2.IsValid()


def test_print_summarises_identity_firmware_and_network(system, capfd):
    system.SystemFindDevice(X2_SERIAL).Print()
    system.SystemFindDevice(X1_SERIAL).Print()
    out = capfd.readouterr().out
    for text in ["Zemb X2 Pro, serial number ZX2P2011B042", "firmware 2.4.3", "GigE port eth1",
                 "LeftCamera    static address 192.168.10.21 netmask 255.255.255.0 gateway 192.168.10.1 mtu 9000",
                 "Zemb X1 Mini, serial number ZX1M2103A017", "network: none (USB)"]:
        assert text in out


# ---- network settings -------------------------------------------------------------------------------


@pytest.fixture
def x2(system):
    """The X2 device with its network settings put back afterwards (settings last for the process)."""
    device = system.SystemFindDevice(X2_SERIAL)
    endpoints = [system.NetworkDevice_LightMachine, system.NetworkDevice_LeftCamera, system.NetworkDevice_RightCamera]
    saved = {e: device.GetNetworkConfig(e) for e in endpoints}
    yield device
    device = system.SystemFindDevice(X2_SERIAL)
    for endpoint in saved:
        device.SetNetworkConfig(endpoint, system.NetworkType_DHCP, None, None, None)  # frees the addresses
    for endpoint, (kind, address, netmask, gateway, _) in saved.items():
        assert device.SetNetworkConfig(endpoint, kind, address, netmask, gateway)


def all_settings(zemb, device):
    return [device.GetNetworkConfig(e) for e in
            (zemb.NetworkDevice_LightMachine, zemb.NetworkDevice_LeftCamera, zemb.NetworkDevice_RightCamera)]


def test_builtin_network_settings(system, x2):
    assert all_settings(system, x2) == [
        (system.NetworkType_STATIC, b"192.168.10.20", b"255.255.255.0", b"192.168.10.1", 9000),
        (system.NetworkType_STATIC, b"192.168.10.21", b"255.255.255.0", b"192.168.10.1", 9000),
        (system.NetworkType_STATIC, b"192.168.10.22", b"255.255.255.0", b"192.168.10.1", 9000),
    ]


def test_network_round_trip_lasts_across_shutdown(system, x2):
    zemb = system
    assert x2.SetNetworkConfig(zemb.NetworkDevice_LeftCamera, zemb.NetworkType_STATIC, "10.1.2.3", "255.255.0.0",
                               b"10.1.0.1") is True
    assert x2.SetNetworkConfig(zemb.NetworkDevice_RightCamera, zemb.NetworkType_DHCP, None, None, None) is True
    expected = [
        (zemb.NetworkType_STATIC, b"192.168.10.20", b"255.255.255.0", b"192.168.10.1", 9000),
        (zemb.NetworkType_STATIC, b"10.1.2.3", b"255.255.0.0", b"10.1.0.1", 9000),
        # DHCP: the lease of the simulated server for device 2 of the catalogue, endpoint 2; MTU kept
        (zemb.NetworkType_DHCP, b"10.42.2.12", b"255.255.0.0", b"10.42.0.1", 9000),
    ]
    assert all_settings(zemb, x2) == expected
    zemb.SystemShutdown()
    assert zemb.SystemInit() is True
    assert all_settings(zemb, zemb.SystemFindDevice(X2_SERIAL)) == expected


def test_dhcp_ignores_the_texts(system, x2):
    assert x2.SetNetworkConfig(system.NetworkDevice_LightMachine, system.NetworkType_DHCP, "junk", "", None) is True
    assert x2.GetNetworkConfig(system.NetworkDevice_LightMachine)[:2] == (system.NetworkType_DHCP, b"10.42.2.10")


GOOD = ("192.168.20.5", "255.255.255.0", "192.168.20.1")


@pytest.mark.parametrize(
    "texts, fault",
    [
        ((None, GOOD[1], GOOD[2]), "address null is not a dotted-decimal IPv4 address"),
        ((GOOD[0], None, GOOD[2]), "netmask null is not"),
        ((GOOD[0], GOOD[1], None), "gateway null is not"),
        (("", GOOD[1], GOOD[2]), 'address "" is not'),
        (("192.168.20", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.20.5.6", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.20.256", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.020.5", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        ((" 192.168.20.5", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.20.5 ", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("+192.168.20.5", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.20.x", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("1921.68.20.5", GOOD[1], GOOD[2]), "is not a dotted-decimal"),
        (("192.168.20.5" + "0" * 100, GOOD[1], GOOD[2]), '"192.168.20.50000"... is not'),  # read no further than 16 bytes
        ((b"\xff.1.1.1", GOOD[1], GOOD[2]), r'address "\xff.1.1.1" is not'),
        ((GOOD[0], "255.0.255.0", GOOD[2]), "netmask 255.0.255.0 is not a run of 1 to 30 leading one bits"),
        ((GOOD[0], "0.0.0.0", GOOD[2]), "netmask 0.0.0.0"),
        ((GOOD[0], "255.255.255.255", GOOD[2]), "netmask 255.255.255.255"),
        ((GOOD[0], "255.255.255.254", GOOD[2]), "netmask 255.255.255.254"),
        ((GOOD[0], GOOD[1], "192.168.21.1"), "gateway 192.168.21.1 is outside the subnet 192.168.20.0/24"),
        ((GOOD[0], GOOD[1], GOOD[0]), "gateway and address are both 192.168.20.5"),
        ((GOOD[0], GOOD[1], "192.168.20.255"), "gateway 192.168.20.255 is the network or broadcast address"),
        (("192.168.20.0", GOOD[1], GOOD[2]), "address 192.168.20.0 is the network or broadcast address"),
        (("127.0.0.5", "255.0.0.0", "127.0.0.1"), "address 127.0.0.5 is not a unicast host address"),
        (("224.0.0.5", "255.255.255.0", "224.0.0.1"), "address 224.0.0.5 is not a unicast host address"),
        (("0.1.2.3", "255.255.255.0", "0.1.2.1"), "address 0.1.2.3 is not a unicast host address"),
        (("192.168.10.20", GOOD[1], "192.168.10.1"), "address 192.168.10.20 is already used by LightMachine"),
    ],
)
def test_bad_static_settings_change_nothing(system, x2, texts, fault):
    before = all_settings(system, x2)
    assert x2.SetNetworkConfig(system.NetworkDevice_LeftCamera, system.NetworkType_STATIC, *texts) is False
    code, message = error(system)
    assert code == INVALID_ARGUMENT and message.startswith("Device::SetNetworkConfig: ") and fault in message
    assert all_settings(system, x2) == before


def test_endpoints_a_device_lacks(system, x2):
    zemb = system
    x1 = zemb.SystemFindDevice(X1_SERIAL)
    cases = [(x1, zemb.NetworkDevice_LightMachine, "device ZX1M2103A017 is connected by USB and has no network endpoints"),
             (x2, zemb.NetworkDevice_ExtraCamera, "device ZX2P2011B042 has no ExtraCamera endpoint")]
    for device, endpoint, fault in cases:
        assert device.SetNetworkConfig(endpoint, zemb.NetworkType_STATIC, *GOOD) is False
        assert error(zemb) == (NOT_SUPPORTED, "Device::SetNetworkConfig: " + fault)
        assert device.GetNetworkConfig(endpoint) == (zemb.NetworkType_DHCP, b"", b"", b"", 0)
        assert error(zemb) == (NOT_SUPPORTED, "Device::GetNetworkConfig: " + fault)


# ---- lifecycle and bad handles ----------------------------------------------------------------------


def device_calls(zemb, device):
    """Every device operation, each answering what it returned."""
    return {
        "IsFirmwareMatch": lambda: device.IsFirmwareMatch(),
        "GetDeviceInfo": lambda: device.GetDeviceInfo()[0],
        "SetNetworkConfig": lambda: device.SetNetworkConfig(zemb.NetworkDevice_LeftCamera, zemb.NetworkType_DHCP,
                                                            None, None, None),
        "GetNetworkConfig": lambda: device.GetNetworkConfig(zemb.NetworkDevice_LeftCamera),
        "Print": lambda: device.Print(),
        "Destroy": lambda: zemb.Device.Destroy(device),
    }


FAILED = {"IsFirmwareMatch": False, "GetDeviceInfo": False, "SetNetworkConfig": False,
          "GetNetworkConfig": (0, b"", b"", b"", 0), "Print": None, "Destroy": None}


def assert_all_fail(zemb, device, code, reason, capfd):
    for name, call in device_calls(zemb, device).items():
        result = call()
        assert (name, result) == (name, FAILED[name])
        assert error(zemb) == (code, f"Device::{name}: {reason}")
    assert device.IsValid() is False
    assert capfd.readouterr().out == ""  # Print printed nothing


def test_before_init_and_after_shutdown(zemb, capfd):
    assert zemb.SystemIsInited() is False
    for _ in range(2):
        assert zemb.SystemListDevices(zemb.All) == (NOT_INITIALIZED, [])
        assert error(zemb) == (NOT_INITIALIZED, "SystemListDevices: system is not initialized")
        zemb.SystemFindDevice(X2_SERIAL)
        assert error(zemb) == (NOT_INITIALIZED, "SystemFindDevice: system is not initialized")
        assert zemb.SystemInit() is True and zemb.SystemInit() is True
        assert zemb.SystemIsInited() is True
        device = zemb.SystemFindDevice(X2_SERIAL)
        assert device.IsValid()
        zemb.SystemShutdown()
        zemb.SystemShutdown()  # harmless
        assert zemb.SystemIsInited() is False and error(zemb) == (0, "")
        assert_all_fail(zemb, device, NOT_INITIALIZED, "system is not initialized", capfd)


def test_destroyed_device_fails_cleanly(system, capfd):
    device = system.SystemFindDevice(X2_SERIAL)
    system.Device.Destroy(device)
    assert_all_fail(system, device, INVALID_HANDLE, "invalid device handle", capfd)


class Handle(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_uint32), ("generation", ctypes.c_uint32)]


@pytest.fixture
def raw():
    """The device operations reached directly, beneath the binding layer, for handles Python cannot make."""
    lib = ctypes.CDLL(str(LIBRARY))
    ops = {
        "IsValid": (lib._ZNK4Zemb6Device7IsValidEv, ctypes.c_bool, [ctypes.POINTER(Handle)]),
        "GetDeviceInfo": (lib._ZN4Zemb6Device13GetDeviceInfoEPNS_10DeviceInfoE, ctypes.c_bool,
                          [ctypes.POINTER(Handle), ctypes.c_char_p]),
        "GetNetworkConfig": (lib._ZN4Zemb6Device16GetNetworkConfigENS_13NetworkDeviceEPNS_11NetworkTypeEPcS4_S4_Pi,
                             ctypes.c_int, [ctypes.POINTER(Handle), ctypes.c_uint32] + [ctypes.c_void_p] * 5),
        "Destroy": (lib._ZN4Zemb6Device7DestroyES0_, None, [Handle]),
        "List": (lib._ZN4Zemb17SystemListDevicesEPNS_6DeviceEmPmNS_20SystemListDeviceType4EnumE, ctypes.c_int,
                 [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_uint32]),
    }
    for function, restype, argtypes in ops.values():
        function.restype, function.argtypes = restype, argtypes
    return {name: function for name, (function, _, _) in ops.items()}


@pytest.mark.parametrize("slot, generation", [(0, 0), (1, 0), (1, 2**32 - 1), (2**32 - 1, 1), (3, 1), (999, 7)])
def test_forged_handles_fail_cleanly(system, raw, slot, generation):
    handle = Handle(slot, generation)
    assert raw["IsValid"](ctypes.byref(handle)) is False
    record = ctypes.create_string_buffer(b"\x55" * 292)
    assert raw["GetDeviceInfo"](ctypes.byref(handle), record) is False
    assert record.raw[:292] == b"\x55" * 292  # left untouched
    assert error(system) == (INVALID_HANDLE, "Device::GetDeviceInfo: invalid device handle")
    texts = [ctypes.create_string_buffer(16) for _ in range(3)]
    kind, mtu = ctypes.c_uint32(7), ctypes.c_int(7)
    assert raw["GetNetworkConfig"](ctypes.byref(handle), 1, ctypes.byref(kind), *texts, ctypes.byref(mtu)) == INVALID_HANDLE
    assert (kind.value, mtu.value) == (7, 7)
    raw["Destroy"](handle)
    assert system.GetLastError() == INVALID_HANDLE
    assert all(d.IsValid() for d in system.SystemListDevices(system.All)[1])


def test_listing_capacity_and_count(system, raw):
    array = (Handle * 3)(*[Handle(0xAA, 0xBB)] * 3)
    count = ctypes.c_ulong(99)
    assert raw["List"](array, 1, ctypes.byref(count), 3) == 0
    assert count.value == 2 and array[0].slot not in (0, 0xAA)
    assert [(h.slot, h.generation) for h in array[1:]] == [(0xAA, 0xBB)] * 2  # nothing past the capacity
    assert raw["List"](None, 0, ctypes.byref(count), 2) == 0 and count.value == 1  # counting only
    for kind in (0, 4, 0xFFFFFFFF):
        assert raw["List"](array, 3, ctypes.byref(count), kind) == INVALID_ARGUMENT and count.value == 0
    assert raw["List"](array, 3, None, 3) == INVALID_ARGUMENT
    assert raw["List"](None, 3, ctypes.byref(count), 3) == INVALID_ARGUMENT


# ---- threads ----------------------------------------------------------------------------------------


def test_listing_and_device_calls_from_several_threads(system):
    zemb = system
    failures = []

    def reader():
        for _ in range(300):
            status, devices = zemb.SystemListDevices(zemb.All)
            ok = status == 0 and len(devices) == 2
            for device in devices:
                result, info = device.GetDeviceInfo()
                # a churning thread may have destroyed the handle meanwhile: that, and only that, may fail
                ok &= (result and info.sn in BUILTIN) or (not result and zemb.GetLastError() == INVALID_HANDLE)
            found = zemb.SystemFindDevice(X2_SERIAL)
            config = found.GetNetworkConfig(zemb.NetworkDevice_LightMachine)
            ok &= config[1] == b"192.168.10.20" or zemb.GetLastError() == INVALID_HANDLE
            if not ok:
                failures.append((status, len(devices), zemb.GetLastErrorMessage()))

    def churner():
        for _ in range(300):
            zemb.Device.Destroy(zemb.SystemFindDevice(X1_SERIAL))

    threads = [threading.Thread(target=reader) for _ in range(6)] + [threading.Thread(target=churner)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert all(d.IsValid() for d in zemb.SystemListDevices(zemb.All)[1])
