"""Device catalogues: the file named by ZEMB_DEVICES, the run-time loader, and malformed catalogues."""
import ctypes
import json
import os
import pathlib
import random

import pytest

from conftest import LIBRARY, ROOT, run_python

EXAMPLE = ROOT / "examples" / "devices.json"
BUILTIN_SERIALS = ["ZX1M2103A017", "ZX2P2011B042"]
FILE_ERROR, BAD_FORMAT, BUSY = -8, -9, -11


@pytest.fixture
def load(zemb):
    """zemb_virtual_load_catalogue(path) as (code, last error message); the built-in catalogue comes back
    afterwards."""
    lib = ctypes.CDLL(str(LIBRARY))
    lib.zemb_virtual_load_catalogue.argtypes = [ctypes.c_char_p]

    def load_catalogue(path):
        code = lib.zemb_virtual_load_catalogue(None if path is None else os.fsencode(path))
        return code, zemb.GetLastErrorMessage()

    yield load_catalogue
    zemb.SystemShutdown()
    assert load_catalogue(None) == (0, "")


def serials(zemb):
    assert zemb.SystemInit() is True
    found = [device.GetDeviceInfo()[1].sn for device in zemb.SystemListDevices(zemb.All)[1]]
    zemb.SystemShutdown()
    return found


def test_zemb_devices_replaces_the_builtin_catalogue():
    seen = run_python("""
        import json, PyZemb as z
        ok = z.SystemInit()
        devices = []
        for device in z.SystemListDevices(z.All)[1]:
            info = device.GetDeviceInfo()[1]
            net = [device.GetNetworkConfig(e) for e in (z.NetworkDevice_LightMachine, z.NetworkDevice_ExtraCamera)]
            devices.append([info.name, info.sn, info.support_extra, device.IsFirmwareMatch(),
                            [[int(n[0]), n[1].decode(), n[4]] for n in net]])
        print(json.dumps({"init": ok, "devices": devices}))
    """, ZEMB_DEVICES=str(EXAMPLE))
    assert seen["init"] is True
    expected = json.loads(EXAMPLE.read_text())["devices"]
    assert [d[:2] for d in seen["devices"]] == [[d["name"], d["serial_number"]] for d in expected]
    pro, wide, mini = seen["devices"]
    assert pro[2:] == [True, True, [[1, "172.16.5.10", 9000], [0, "10.42.1.13", 1500]]]
    assert wide[2:] == [False, False, [[0, "10.42.2.10", 1500], [0, "", 0]]]  # firmware 2.3.7; no extra camera
    assert mini[2:] == [False, True, [[0, "", 0], [0, "", 0]]]  # USB: no network endpoints


def test_malformed_zemb_devices_fails_init(tmp_path):
    bad = tmp_path / "bad.json"
    bad.write_text('{"version": 1, "devices": [}')
    seen = run_python("""
        import json, PyZemb as z
        print(json.dumps([z.SystemInit(), z.GetLastError(), z.GetLastErrorMessage(), z.SystemIsInited()]))
    """, ZEMB_DEVICES=str(bad))
    assert seen[:2] == [False, BAD_FORMAT] and seen[3] is False
    assert seen[2].startswith(f'SystemInit: device catalogue "{bad}": not valid JSON: parse error at line 1, column 28')


def test_loaded_catalogue_lasts_until_replaced(zemb, load, tmp_path):
    assert load(EXAMPLE) == (0, "")
    assert serials(zemb) == ["ZX2P2204C118", "ZX1W1909A003", "ZX1M2106A052"]
    assert serials(zemb) == ["ZX2P2204C118", "ZX1W1909A003", "ZX1M2106A052"]  # across shutdown and init
    assert load(None) == (0, "")
    assert serials(zemb) == BUILTIN_SERIALS


def test_loading_while_initialised_is_refused(zemb, load):
    assert zemb.SystemInit() is True
    assert load(EXAMPLE) == (BUSY, "zemb_virtual_load_catalogue: the system is initialized; shut it down before "
                                   "loading a catalogue")
    assert [d.GetDeviceInfo()[1].sn for d in zemb.SystemListDevices(zemb.All)[1]] == BUILTIN_SERIALS


def test_more_devices_than_the_listing_holds(zemb, load, tmp_path):
    template = json.loads(EXAMPLE.read_text())["devices"][2]  # the USB one: no network to vary
    devices = [dict(template, serial_number=f"SN{i:02d}") for i in range(20)]
    path = tmp_path / "twenty.json"
    path.write_text(json.dumps({"version": 1, "devices": devices}))
    assert load(path) == (0, "")
    assert zemb.SystemInit() is True
    status, listed = zemb.SystemListDevices(zemb.All)
    assert status == 0 and len(listed) == 20
    assert [d.GetDeviceInfo()[1].sn for d in listed[:16]] == [f"SN{i:02d}" for i in range(16)]
    assert [d.IsValid() for d in listed[16:]] == [False] * 4  # padding: empty handles
    assert listed[19].GetDeviceInfo()[0] is False and zemb.GetLastError() == -3
    assert zemb.SystemFindDevice("SN19").IsValid()


def example():
    return json.loads(EXAMPLE.read_text())


def edit(change):
    """The example catalogue with one change made to it."""
    catalogue = example()
    change(catalogue, catalogue["devices"][0], catalogue["devices"][1], catalogue["devices"][2])
    return json.dumps(catalogue)


def set_path(target, path, value):
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = value


def delete(target, *path):
    for key in path[:-1]:
        target = target[key]
    del target[path[-1]]


MALFORMED = [
    ("", "not valid JSON: parse error at line 1, column 1"),
    ("{", "not valid JSON"),
    ('{"version": 1, "devices": []} x', "not valid JSON"),
    ("[]", "top level: expected an object, found a list"),
    ('{"devices": []}', "version: missing"),
    ('{"version": 2, "devices": []}', "version: 2 is outside 1 to 1"),
    ('{"version": 1, "devices": {}}', "devices: expected a list, found an object"),
    ('{"version": 1, "devices": [], "extra": 1}', "extra: unknown field"),
    (edit(lambda c, pro, wide, mini: delete(wide, "serial_number")), "devices[1].serial_number: missing"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["board_model"], "5")),
     "devices[0].board_model: expected an integer, found a text"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["support_x1"], "yes")),
     "devices[0].support_x1: expected true or false, found a text"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "fx"], "2400")),
     "devices[0].cameras.left.fx: expected a number, found a text"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "sensor"], {"full_well_e": 100, "read_noise_e": 2,
                                                                                   "adc_bits": 12})),
     "devices[0].cameras.left.sensor.full_well_e: expected 255 to 1e7 electrons"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "sensor"], {"full_well_e": 1e4, "read_noise_e": 2})),
     "devices[0].cameras.left.sensor.adc_bits: missing"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "calibration_error"], {"fx": 80})),
     "devices[0].cameras.left.calibration_error.fx: expected at most 50 px"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "calibration_error"], {"translation_mm": [0, 0, 0.1]})),
     "devices[0].cameras.left.calibration_error.translation_mm: the left camera's frame is the device's"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["projector_calibration_error"], {"distortion": [0, 0, 0, 0, 0]})),
     "devices[0].projector_calibration_error.distortion: a projector has no distortion"),
    (edit(lambda c, pro, wide, mini: set_path(mini, ["serial_number"], "ZX2P2204C118")),
     'devices[2].serial_number: duplicate serial number "ZX2P2204C118"'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["name"], "N" * 32)),
     'devices[0].name: "' + "N" * 32 + '" is 32 bytes, longer than the 31 its field holds'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["port"], "ü" * 16)), "devices[0].port: "),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["name"], "a\0b")), "devices[0].name: contains a NUL character"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["firmware_version"], "")), "devices[0].firmware_version: empty"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["colour"], "Red")), "devices[0].colour: unknown field"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["capture_modes"], ["Fast", "Turbo"])),
     'devices[0].capture_modes[1]: unknown name "Turbo"'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["projector_colors"], ["Red", "Red"])),
     "devices[0].projector_colors[1]: Red is listed twice"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["projector_colors"], [])),
     "devices[0].projector_colors: expected 1 to 4 entries, found 0"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["port_type"], "Serial")),
     'devices[0].port_type: expected "USB" or "GigE", found "Serial"'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["working_distance_mm"], [900, 900])),
     "devices[0].working_distance_mm: near must be less than far"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["support_x1"], False) or set_path(pro, ["support_x2"], False)),
     "devices[0]: supports neither X1 nor X2 use"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "resolution"], [0, 1536])),
     "devices[0].cameras.left.resolution[0]: 0 is outside 16 to 8192"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "cx"], 4000.0)),
     "devices[0].cameras.left.cx: the principal point lies outside the image"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "distortion"], [0, 0, 0, 0])),
     "devices[0].cameras.left.distortion: expected 5 entries, found 4"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "right", "pose_in_left", 0, 0], 2.0)),
     "devices[0].cameras.right.pose_in_left: not a rigid transform"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["pose_in_world", 3], [0, 0, 1, 1])),
     "devices[0].pose_in_world: last row is not 0 0 0 1"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["pose_in_world", 0, 0], -1)),  # a mirror, determinant -1
     "devices[0].pose_in_world: not a rigid transform"),
    (edit(lambda c, pro, wide, mini: delete(pro, "cameras", "right")), "devices[0].cameras.right: missing"),
    (edit(lambda c, pro, wide, mini: set_path(wide, ["cameras", "right"], pro["cameras"]["right"])),
     "devices[1].cameras.right: only a device with support_x2 has a right camera"),
    (edit(lambda c, pro, wide, mini: set_path(mini, ["network"], wide["network"])),
     "devices[2].network: a USB device has no network endpoints"),
    (edit(lambda c, pro, wide, mini: delete(pro, "network", "ExtraCamera")), "devices[0].network.ExtraCamera: missing"),
    (edit(lambda c, pro, wide, mini: set_path(wide, ["network", "RightCamera"], {"type": "dhcp", "mtu": 1500})),
     "devices[1].network.RightCamera: unknown field"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["network", "LeftCamera", "netmask"], "255.0.255.0")),
     "devices[0].network.LeftCamera: netmask 255.0.255.0 is not a run of 1 to 30 leading one bits"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["network", "LeftCamera", "address"], "172.16.5.300")),
     'devices[0].network.LeftCamera.address: "172.16.5.300" is not a dotted-decimal IPv4 address'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["network", "RightCamera", "address"], "172.16.5.10")),
     "devices[0].network.RightCamera: address 172.16.5.10 is already used by LightMachine"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["network", "LeftCamera", "mtu"], 10000)),
     "devices[0].network.LeftCamera.mtu: 10000 is outside 576 to 9000"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["network", "LeftCamera", "type"], "auto")),
     'devices[0].network.LeftCamera.type: expected "static" or "dhcp", found "auto"'),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["cameras", "left", "fy"], 12345.5)).replace("12345.5", "1e999"),
     "not valid JSON: number overflow parsing '1e999'"),
    (edit(lambda c, pro, wide, mini: set_path(pro, ["protective_cover"], "ajar")),
     'devices[0].protective_cover: expected false, "open" or "closed", found "ajar"'),
] + [(edit(lambda c, pro, wide, mini, serial=serial: set_path(mini, ["serial_number"], serial)),
      f'devices[2].serial_number: "{shown}" {says}') for serial, shown, says in [
    ("../../escaped", "../../escaped", "holds a path separator or control character"),
    ("a\\b", "a\\x5cb", "holds a path separator or control character"),
    ("line\nbreak", "line\\x0abreak", "holds a path separator or control character"),
    ("del\x7f", "del\\x7f", "holds a path separator or control character"),
    ("..", "..", "is not a serial number"),
    (".", ".", "is not a serial number"),
]]


@pytest.mark.parametrize("text, fault", MALFORMED, ids=[fault[:60] for _, fault in MALFORMED])
def test_malformed_catalogue_loads_nothing(zemb, load, tmp_path, text, fault):
    path = tmp_path / "catalogue.json"
    path.write_text(text, encoding="utf-8")
    code, message = load(path)
    assert code == BAD_FORMAT and zemb.GetLastError() == BAD_FORMAT
    prefix = f'zemb_virtual_load_catalogue: device catalogue "{path}": '
    assert message.startswith(prefix) and fault in message[len(prefix):]
    assert serials(zemb) == BUILTIN_SERIALS


def test_unreadable_catalogue(zemb, load, tmp_path):
    missing = tmp_path / "missing.json"
    assert load(missing) == (FILE_ERROR, f'zemb_virtual_load_catalogue: device catalogue "{missing}": cannot open: '
                                         "No such file or directory")
    assert load(tmp_path)[0] == FILE_ERROR  # a directory
    assert serials(zemb) == BUILTIN_SERIALS


@pytest.mark.parametrize("content", [
    b'{"version": 1, "devices": [\xff]}',
    b'{"version": 1, "devices": [{"name": "caf\xe9"}]}',
    b'{"version": 1, "devices": \xe2\x82}',
    b'\xef\xbb\xbf\xfe{}',
], ids=["stray-byte", "latin-1-text", "cut-sequence", "bom-then-stray-byte"])
def test_parse_errors_quote_stray_bytes_as_readable_text(zemb, load, tmp_path, content):
    path = tmp_path / "catalogue.json"
    path.write_bytes(content)
    code, message = load(path)  # GetLastErrorMessage decodes the message as strict UTF-8
    assert code == BAD_FORMAT and "not valid JSON" in message and "\\x" in message


def test_every_message_of_damaged_catalogues_decodes(zemb, load, tmp_path):
    original = EXAMPLE.read_bytes()
    chance = random.Random(12)
    path = tmp_path / "catalogue.json"
    for _ in range(300):
        damaged = bytearray(original)
        for _ in range(chance.randint(1, 4)):
            damaged[chance.randrange(len(damaged))] = chance.randrange(128, 256)
        path.write_bytes(bytes(damaged))
        code, message = load(path)
        assert code == BAD_FORMAT and message.startswith("zemb_virtual_load_catalogue: ")


def test_state_files_keep_inside_the_state_directory_whatever_the_serial(tmp_path):
    """A serial the catalogue accepts may still hold dots, spaces, % and non-ASCII bytes: the capture
    options a device keeps go to one file of a safe name inside the state directory."""
    catalogue = json.loads(EXAMPLE.read_text())
    catalogue["devices"] = [dict(catalogue["devices"][2], serial_number="..ün %x")]
    (tmp_path / "devices.json").write_text(json.dumps(catalogue))
    state = tmp_path / "a" / "b" / "state"
    kept = run_python("""
        import json, PyZemb as z
        z.SystemInit()
        camera = z.X1.Create(z.SystemFindDevice("..ün %x"))
        opts = z.X1_CaptureOptions()
        opts.exposure_time_3d = 42
        saved = camera.Open() and camera.SaveCaptureOptionParameters(opts)
        print(json.dumps([saved, camera.LoadCaptureOptionParameters()[1].exposure_time_3d]))
    """, ZEMB_DEVICES=str(tmp_path / "devices.json"), ZEMB_STATE_DIR=str(state))
    assert kept == [True, 42]
    written = sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file())
    assert written == ["a/b/state/%2E.%C3%BCn%20%25x.X1-capture-options.json", "devices.json"]
