"""PyZemb quick start: start the library, list the devices with their identity, shut down.

Runs on the virtual library's built-in devices; set ZEMB_DEVICES to a catalogue such as
examples/devices.json to see others.
"""
import PyZemb

print("Zemb library", PyZemb.GetVersion())

if not PyZemb.SystemInit():
    raise SystemExit(f"SystemInit failed: {PyZemb.GetLastErrorMessage()}")

status, devices = PyZemb.SystemListDevices(PyZemb.SystemListDeviceTypeEnum.All)
print(f"{len(devices)} device(s) found (status {status})")
for device in devices:
    ok, info = device.GetDeviceInfo()
    if not ok:
        print("  cannot read a device:", PyZemb.GetLastErrorMessage())
        continue
    uses = " and ".join(use for use, supported in (("X1", info.support_x1), ("X2", info.support_x2)) if supported)
    print(f"  {info.name}  serial {info.sn}  made {info.factroydate}")
    print(f"    {info.type.name} port {info.port}; use as {uses}; working distance "
          f"{info.workingdist_near_mm} to {info.workingdist_far_mm} mm; "
          f"firmware {'matches' if device.IsFirmwareMatch() else 'does not match'}")
    if info.type == PyZemb.PortType.PortType_GIGE:
        kind, address, netmask, gateway, mtu = device.GetNetworkConfig(PyZemb.NetworkDevice_LightMachine)
        print(f"    light machine {kind.name} {address.decode()} / {netmask.decode()} via {gateway.decode()}, MTU {mtu}")

PyZemb.SystemShutdown()
