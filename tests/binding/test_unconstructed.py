"""Objects made by `Class.__new__(Class)`, whose constructor never ran, hold no value: as the instance, as
an argument or as an exporter of a buffer they are refused (TypeError, BufferError) and the library is
never called with the uninitialised memory pybind11 would otherwise allocate for them."""
import numpy
import pytest

import PyZemb as zemb_module

from tools import image, point_map


def bare(cls):
    return cls.__new__(cls)


def bound_classes():
    return [value for name, value in sorted(vars(zemb_module).items())
            if isinstance(value, type) and not hasattr(value, "__members__") and not name.startswith("_")]


def instance_methods(cls):
    return [name for name, value in sorted(vars(cls).items())
            if not name.startswith("_") and callable(value) and not isinstance(value, staticmethod)
            and type(value).__name__ == "instancemethod"]


@pytest.mark.parametrize("cls", bound_classes(), ids=lambda cls: cls.__name__)
def test_every_method_refuses_an_unconstructed_instance(zemb, fake, cls):
    methods = instance_methods(cls)
    properties = [name for name, value in vars(cls).items() if isinstance(value, property)]
    assert methods or properties, f"{cls.__name__} has nothing to call"
    for name in methods:
        with pytest.raises(TypeError):
            getattr(bare(cls), name)()
    for name in properties:
        with pytest.raises(TypeError):
            getattr(bare(cls), name)
    assert fake.calls() == []


def test_a_constructed_instance_is_accepted_after_a_refusal(zemb, fake):
    options = bare(zemb.X1_CaptureOptions)
    with pytest.raises(TypeError):
        options.noise_removal_distance
    options.__init__()
    assert options.noise_removal_distance == zemb.X1_CaptureOptions().noise_removal_distance


@pytest.fixture
def cam(zemb, fake, device):
    fake.script("X1::Create", result=[3, 1])
    camera = zemb.X1.Create(device)
    fake.reset()
    return camera


# Calls given one unconstructed argument, as Python source with `z` the module, `cam` an X1, `dev` a
# Device, `img` an Image, `pm` a PointMap and `bare` the maker of unconstructed objects.
ARGUMENT_CALLS = [
    "cam.Capture(bare(z.X1_CaptureOptions))",
    "cam.Capture2D(bare(z.X1_CaptureOptions))",
    "cam.CheckRoi(bare(z.ROI))",
    "cam.SetCustomTransformation(bare(z.X1_CustomTransformOptions))",
    "cam.GetCameraTemperature(bare(z.CameraTempSelector))",
    "z.X1.Create(bare(z.Device))",
    "z.X1.Create(dev, bare(z.CameraID))",
    "z.X1.Destroy(bare(z.X1))",
    "z.X2.Create(bare(z.Device))",
    "z.ImageCreate(z.ImageTypeEnum.Mono8, bare(z.Size))",
    "z.ImageCreate(bare(z.ImageTypeEnum), z.Size(2, 2))",
    "z.ImageDestroy(bare(z.Image))",
    "z.PointMapDestroy(bare(z.PointMap))",
    "pm.SaveWithImage('x.ply', bare(z.Image))",
    "z.TransformPointCloud(numpy.eye(3), numpy.zeros(3), bare(z.PointMap))",
    "z.DetectCodedCircleMarker(img, bare(z.CodedCircleMarkerType))",
    "z.TestAccuracy(bare(z.Image), pm, 4, 3, 10.0)",
    "z.Compensator_FixedMarkers().Apply(bare(z.PointMap))",
]


@pytest.mark.parametrize("call", ARGUMENT_CALLS)
def test_an_unconstructed_argument_is_refused(zemb, fake, cam, device, call):
    img, pm = image(zemb, fake), point_map(zemb, fake)
    scope = {"z": zemb, "cam": cam, "dev": device, "img": img, "pm": pm, "bare": bare, "numpy": numpy}
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        eval(call, scope)
    # Only what is no use of the argument: making and freeing the compensator, and the image's buffer
    # export that NumPy tries when the array form of the detector is matched.
    harmless = ("Compensator_FixedMarkers::", "Image::GetSize", "Image::GetType", "Image::GetDataPtr")
    assert [op for op, _ in fake.calls() if not op.startswith(harmless)] == []


@pytest.mark.parametrize("name", ["Image", "PointMap", "DepthMap", "ConfidenceMap", "CorrespondMap", "NormalData"])
def test_an_unconstructed_object_exports_no_buffer(zemb, fake, name):
    with pytest.raises(BufferError, match="never initialised"):
        memoryview(bare(getattr(zemb, name)))
    assert fake.calls() == []
