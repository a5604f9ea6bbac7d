"""Every callable of the module describes itself: its parameters by name, and a line saying what it does.

help(), the type stub and editors all read these docstrings, so an overload registered without names or
text shows up here whichever part of the module it belongs to.
"""
import re
import types

import pytest

import PyZemb

ARG_N = re.compile(r"\barg\d+\b")


def module_callables():
    """(qualified name, function) for the module's functions, the classes' methods and constructors.
    Enumerations are left out: their members are pybind11's own."""
    for name, value in vars(PyZemb).items():
        if name.startswith("_"):
            continue
        if isinstance(value, types.BuiltinFunctionType):
            yield name, value
        elif isinstance(value, type) and not hasattr(value, "__members__"):
            for member, attribute in vars(value).items():
                function = getattr(attribute, "__func__", attribute)  # static and instance methods alike
                if (member == "__init__" or not member.startswith("_")) and \
                        isinstance(function, types.BuiltinFunctionType):
                    yield f"{name}.{member}", function


def overloads(function):
    """Each overload's signature line and the lines of text after it."""
    doc = function.__doc__ or ""
    if "\nOverloaded function.\n" not in doc:
        lines = doc.strip("\n").split("\n")
        return [(lines[0], lines[1:])]
    entries = re.split(r"\n\d+\. ", doc.split("\nOverloaded function.\n", 1)[1])
    return [(entry.split("\n")[0], entry.strip("\n").split("\n")[1:]) for entry in entries if entry.strip()]


CALLABLES = dict(module_callables())


def test_the_walk_reaches_every_kind_of_callable():
    # A walk that found nothing would let the test below pass over an empty table.
    for name in ["GetVersion", "TestAccuracy", "X1.Capture", "X1.Destroy", "X1.IsOpen", "Size.__init__",
                 "X2_CaptureOptions.SetHDRGainContent", "Device.GetNetworkConfig"]:
        assert name in CALLABLES


@pytest.mark.parametrize("name", CALLABLES)
def test_each_overload_names_its_parameters_and_says_what_it_does(name):
    function = CALLABLES[name]
    short = name.rpartition(".")[2]
    for signature, text in overloads(function):
        assert signature.startswith(short + "("), signature
        assert not ARG_N.search(signature), signature
        assert len(text) == 2 and text[0] == "" and text[1].strip(), f"{signature}: {text}"


@pytest.mark.parametrize(
    "call",
    [
        lambda z: z.ImageTypeToString(type=z.ImageTypeEnum.Mono8),
        lambda z: z.Size(width=1, height=2),
        lambda z: z.X1().Capture(opts=z.X1_CaptureOptions()),
        lambda z: z.X1.Destroy(camera=z.X1()),
        lambda z: z.X2().GetImage(cid=z.CameraID.CameraID_0),
        lambda z: z.X1_CaptureOptions().GetHDRGainContent(index=0),
        lambda z: z.TransformPointCloud(rotation=[1.0] * 9, translation=[0.0] * 3, map=z.PointMap()),
    ],
    ids=["function", "constructor", "method", "static method", "X2 method", "options accessor", "tool"],
)
def test_named_positional_parameters_still_take_no_keywords(fake, call):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        call(PyZemb)
    assert fake.calls() == []
