"""The sixteen enumerations: members, names, aliases, comparison, hashing, pickling, export."""
import copy
import pickle

import pytest

MEMBERS = {
    "CameraID": [("CameraID_NONE", 0), ("CameraID_0", 1), ("CameraID_1", 2), ("CameraID_2", 4), ("CameraID_3", 8),
                 ("CameraID_Left", 1), ("CameraID_Right", 2), ("CameraID_Both", 3), ("CameraID_Extra", 4)],
    "PortType": [("PortType_NONE", 0), ("PortType_USB", 1), ("PortType_GIGE", 2)],
    "CameraTempSelector": [("CameraTempSelector_Camera", 0), ("CameraTempSelector_CoreBoard", 1),
                           ("CameraTempSelector_FpgaCore", 2), ("CameraTempSelector_Framegrabberboard", 3),
                           ("CameraTempSelector_Sensor", 4), ("CameraTempSelector_SensorBoard", 5)],
    "ProjectorColor": [("ProjectorColor_None", 0), ("ProjectorColor_Red", 1), ("ProjectorColor_Green", 2),
                       ("ProjectorColor_Blue", 4), ("ProjectorColor_White", 8)],
    "BalanceSelector": [("BalanceSelector_None", 0), ("BalanceSelector_Red", 1), ("BalanceSelector_Green", 2),
                        ("BalanceSelector_Blue", 3)],
    "NetworkType": [("NetworkType_DHCP", 0), ("NetworkType_STATIC", 1)],
    "NetworkDevice": [("NetworkDevice_LightMachine", 0), ("NetworkDevice_LeftCamera", 1),
                      ("NetworkDevice_RightCamera", 2), ("NetworkDevice_ExtraCamera", 3)],
    "X1CustomTransformCoordinate": [("CoordinateSelect_Disabled", 0), ("CoordinateSelect_Camera", 1),
                                    ("CoordinateSelect_CaliBoard", 2)],
    "X2CustomTransformCoordinate": [("CoordinateSelect_Disabled", 0), ("CoordinateSelect_CameraLeft", 1),
                                    ("CoordinateSelect_CameraRight", 2), ("CoordinateSelect_CaliBoard", 3),
                                    ("CoordinateSelect_CameraExtra", 4)],
    "SystemListDeviceTypeEnum": [("USB", 1), ("GigE", 2), ("All", 3)],
    "PointMapUnitEnum": [("Meter", 0), ("Millimeter", 1)],
    "ImageTypeEnum": [("None", 0), ("Mono8", 1), ("RGB8", 2), ("BGR8", 3)],
    "ProtectiveCoverStatus": [("ProtectiveCoverStatus_Unknown", 0), ("ProtectiveCoverStatus_Closed", 1),
                              ("ProtectiveCoverStatus_Closing", 2), ("ProtectiveCoverStatus_Open", 3),
                              ("ProtectiveCoverStatus_Opening", 4)],
    "PointMapTypeEnum": [("None", 0), ("PointsOnly", 1), ("PointsNormals", 2)],
    "SmoothnessLevel": [("SmoothnessLevel_Off", 0), ("SmoothnessLevel_Weak", 1), ("SmoothnessLevel_Normal", 2),
                        ("SmoothnessLevel_Strong", 3)],
    "CaptureMode": [("CaptureMode_Fast", 1), ("CaptureMode_Normal", 2), ("CaptureMode_Ultra", 4),
                    ("CaptureMode_Robust", 8), ("CaptureMode_AntiInterReflection", 16),
                    ("CaptureMode_SwingLineScan", 32), ("CaptureMode_FixedLineScan", 64),
                    ("CaptureMode_LineArrayShift", 128)],
}


@pytest.mark.parametrize("type_name", MEMBERS)
def test_members_values_and_doc(zemb, type_name):
    enum = getattr(zemb, type_name)
    expected = MEMBERS[type_name]
    assert [(name, int(member)) for name, member in enum.__members__.items()] == expected
    assert enum.__doc__ == "Members:" + "".join("\n\n  " + name for name, _ in expected)
    for name, value in expected:
        member = getattr(enum, name)
        assert type(member) is enum and member.value == value and member.__index__() == value
    assert enum.__module__ == "PyZemb" and enum.__qualname__ == type_name


@pytest.mark.parametrize(
    "type_name, value, name",
    [
        ("CameraID", 1, "CameraID_0"),  # CameraID_Left is an alias of an earlier entry
        ("CameraID", 3, "CameraID_Both"),
        ("CameraID", 4, "CameraID_2"),
        ("CameraID", 5, "???"),
        ("CaptureMode", 0, "???"),
        ("CaptureMode", 3, "???"),
        ("SystemListDeviceTypeEnum", 0, "???"),
        ("ImageTypeEnum", 4294967295, "???"),
    ],
)
def test_name_repr_and_str(zemb, type_name, value, name):
    member = getattr(zemb, type_name)(value)
    assert member.name == name
    assert repr(member) == f"<{type_name}.{name}: {value}>"
    assert str(member) == f"{type_name}.{name}"
    assert int(member) == value


def test_comparison_with_integers_none_and_other_types(zemb):
    mono8 = zemb.ImageTypeEnum.Mono8
    assert mono8 == 1 and 1 == mono8
    assert mono8 == zemb.PointMapTypeEnum.PointsOnly
    assert mono8 != None  # noqa: E711
    assert not (mono8 == None)  # noqa: E711
    assert zemb.CameraID.CameraID_Left == zemb.CameraID.CameraID_0
    assert mono8 != zemb.ImageTypeEnum.RGB8


@pytest.mark.parametrize("operation", [lambda a, b: a < b, lambda a, b: a | b, lambda a, b: a & b, lambda a, b: ~a])
def test_no_ordering_or_bitwise_operators(zemb, operation):
    with pytest.raises(TypeError):
        operation(zemb.CaptureMode.CaptureMode_Fast, zemb.CaptureMode.CaptureMode_Normal)


def test_masks_are_combined_as_integers(zemb):
    mode = zemb.CaptureMode(int(zemb.CaptureMode_Fast) | int(zemb.CaptureMode_Ultra))
    assert int(mode) == 5 and mode.name == "???"


def test_hash_is_that_of_the_value(zemb):
    ultra = zemb.CaptureMode.CaptureMode_Ultra
    assert hash(ultra) == hash(4)
    assert {4: "ultra"}[ultra] == "ultra"
    assert {ultra: "ultra"}[4] == "ultra"


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
def test_pickle_and_copy(zemb, protocol):
    member = zemb.CameraID.CameraID_Both
    for clone in (pickle.loads(pickle.dumps(member, protocol)), copy.copy(member), copy.deepcopy(member)):
        assert type(clone) is zemb.CameraID and clone == member and clone.name == "CameraID_Both"
    assert member.__getstate__() == 3


@pytest.mark.parametrize("bad", [1.0, -1, 4294967296, "1", None])
def test_constructor_refuses_what_is_no_32_bit_unsigned_integer(zemb, bad):
    with pytest.raises(TypeError):
        zemb.CameraID(bad)


def test_constructor_by_keyword_and_any_value(zemb):
    assert int(zemb.PortType(value=77)) == 77


def test_members_are_read_only_values(zemb):
    with pytest.raises(AttributeError):
        zemb.CameraID.CameraID_0.value = 2


def test_module_namespace_exports(zemb):
    for name in ["CameraID_0", "USB", "Meter", "Mono8", "PointsNormals", "SmoothnessLevel_Strong",
                 "CaptureMode_Robust"]:
        assert hasattr(zemb, name)
    assert not hasattr(zemb, "ProtectiveCoverStatus_Open")
    assert zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Open == 3
    # Names exported twice belong to the later type.
    assert type(zemb.CoordinateSelect_Disabled) is zemb.X2CustomTransformCoordinate
    assert type(zemb.CoordinateSelect_CaliBoard) is zemb.X2CustomTransformCoordinate
    assert zemb.CoordinateSelect_CaliBoard == 3
    assert getattr(zemb, "None") is zemb.PointMapTypeEnum.__members__["None"]
    assert zemb.Mono8 is zemb.ImageTypeEnum.Mono8
