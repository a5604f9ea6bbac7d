"""Import behaviour and the module's registration order."""
import pytest

from conftest import run_python

# Every module-level name in registration order (overloaded names once).
REGISTRATION_ORDER = [
    "GetVersion", "GetLastError", "GetLastErrorMessage", "Size", "ROI", "ROIRange", "CameraID", "PortType",
    "CameraTempSelector", "ProjectorColor", "BalanceSelector", "NetworkType", "NetworkDevice",
    "X1CustomTransformCoordinate", "X2CustomTransformCoordinate", "DeviceInfo", "Device",
    "SystemListDeviceTypeEnum", "PointMapUnitEnum", "SystemListDeviceTypeToString", "SystemListDevices",
    "ImageTypeEnum", "ProtectiveCoverStatus", "ImageTypeToString", "ImageTypeGetPixelSize", "ImageCreate",
    "ImageDestroy", "Image", "DepthMap", "ConfidenceMap", "CorrespondMap", "PointMapTypeEnum",
    "PointMapTypeToString", "PointMapCreate", "PointMapDestroy", "PointMap", "NormalData", "SystemInit",
    "SystemIsInited", "SystemShutdown", "SystemFindDevice", "X1_CaptureOptions", "X1_CustomTransformOptions",
    "SmoothnessLevel", "CaptureMode", "X1", "X2_CaptureOptions", "X2_CustomTransformOptions", "X2",
    "Compensator_FixedMarkers", "GetExternalCameraExtrinsicMatrix", "GetExternalCameraPointMap",
    "CodedCircleMarkerType", "CodedCircleMarker", "DetectCodedCircleMarker",
    "GetTwoCameraTransformByCodedCircleMarker", "TransformPointCloud", "TestAccuracy",
]


def test_registered_names_follow_the_registration_order(zemb):
    enum_members = {name for value in vars(zemb).values() if hasattr(value, "__members__")
                    for name in value.__members__}
    registered = [name for name in vars(zemb) if not name.startswith("__") and name not in enum_members]
    # Equal lists: a name missing, added or out of place each fails.
    assert registered == REGISTRATION_ORDER


def test_classes_live_at_module_level(zemb):
    for name in ["Size", "ROI", "ROIRange", "CameraID"]:
        cls = getattr(zemb, name)
        assert cls.__module__ == "PyZemb" and cls.__qualname__ == name


def test_import_loads_no_numpy_and_starts_no_thread():
    result = run_python("""
        import os, sys, threading
        before = len(os.listdir('/proc/self/task'))
        import PyZemb
        assert 'numpy' not in sys.modules, 'numpy was imported'
        assert len(os.listdir('/proc/self/task')) == before, 'a thread was started'
        assert threading.active_count() == 1
        print('ok')
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def test_import_works_with_numpy_blocked():
    result = run_python("""
        import sys
        sys.modules['numpy'] = None  # any import of numpy now fails
        import PyZemb
        print(PyZemb.Size(3, 4).cols, PyZemb.CameraID.CameraID_Both.name)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["3", "CameraID_Both"]


def test_second_import_is_the_same_module(zemb):
    import importlib

    assert importlib.import_module("PyZemb") is zemb
    assert zemb.__doc__ is None
