"""check() turns the library's failure results into ZembError, with the reason read at once."""
import os
import pathlib

import pytest

import PyZemb
import zemb
from conftest import X1_SERIAL


@pytest.mark.parametrize("result, returned", [
    (True, True),
    ((True, 5.0), 5.0),
    ((True, [1.0], [2.0]), ([1.0], [2.0])),
    ((0, ["a device"]), ["a device"]),
    (7, 7),
    (None, None),
])
def test_check_returns_a_successful_result_or_its_payload(result, returned):
    assert zemb.check(result) == returned


def test_a_failed_call_raises_the_library_error_it_left(system):
    camera = PyZemb.X1()  # names no camera
    with pytest.raises(zemb.ZembError) as caught:
        zemb.check(camera.GetCameraResolution())
    error = caught.value
    assert (error.code, error.name) == (-3, "Error_InvalidHandle")
    assert error.message.startswith("X1::GetCameraResolution")
    assert error.message in str(error) and "Error_InvalidHandle" in str(error)


@pytest.mark.parametrize("status", [False, -4, (False, 0.0), (-4, [])])
def test_every_failure_form_raises(system, status):
    PyZemb.X1().Open()  # leaves a fresh error to report
    with pytest.raises(zemb.ZembError, match="X1::Open"):
        zemb.check(status)


def test_an_invalid_handle_reports_why_the_call_returned_it(system):
    device = PyZemb.SystemFindDevice("NO-SUCH-SERIAL")
    with pytest.raises(zemb.ZembError) as caught:
        zemb.check(device)
    # The reason is SystemFindDevice's, not that of the IsValid call check() makes to test the handle.
    assert caught.value.name == "Error_NotFound"
    assert "NO-SUCH-SERIAL" in caught.value.message


def test_unknown_codes_keep_their_value():
    error = zemb.ZembError(-99, "from a newer library")
    assert (error.code, error.name, error.message) == (-99, "Error_-99", "from a newer library")


@pytest.mark.parametrize("earlier", [
    lambda: PyZemb.X1().Open(),                                   # a failure of an unrelated call
    lambda: PyZemb.SystemFindDevice("NO-SUCH-SERIAL"),            # a handle call, of another kind
    lambda: PyZemb.ImageCreate(PyZemb.Mono8, PyZemb.Size(-1, 4)),  # another kind's Create
])
def test_an_invalid_handle_never_reports_another_calls_reason(system, earlier):
    """A point map destroyed earlier, checked after another call failed: the reason is not that call's
    (it used to be reported as the map's)."""
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(4, 4))
    PyZemb.PointMapDestroy(point_map)
    earlier()
    assert PyZemb.GetLastError() != 0
    with pytest.raises(zemb.ZembError) as caught:
        zemb.check(point_map)
    assert caught.value.name == "Error_InvalidHandle"
    assert caught.value.message.startswith("this PointMap is not valid: it names nothing the library holds")


@pytest.mark.parametrize("make, operation", [
    (lambda: PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(-1, 4)), "PointMap::Create"),
    (lambda: PyZemb.ImageCreate(PyZemb.Mono8, PyZemb.Size(0, 4)), "Image::Create"),
    (lambda: PyZemb.X1().GetPointMap(), "X1::GetPointMap"),
    (lambda: PyZemb.X2().GetImage(PyZemb.CameraID.CameraID_Left), "X2::GetImage"),
    (lambda: PyZemb.X1.Create(zemb.find_device(X1_SERIAL), PyZemb.CameraID.CameraID_Right), "X1::Create"),
])
def test_a_handle_call_reports_its_own_reason(system, make, operation):
    with pytest.raises(zemb.ZembError) as caught:
        zemb.check(make())
    assert caught.value.message.startswith(operation + ": ") and caught.value.name != "Error_None"


@pytest.mark.parametrize("result, code", [(False, 0), (-4, -4), ((False, 1.0), 0), ((-9, []), -9)])
def test_a_failure_without_a_reason_says_what_failed(system, result, code):
    """check() of a failure after a successful call (the last error reads 0) says the reason is gone,
    with the result's own status as its code where it has one; it used to raise Error_None with an
    empty message."""
    assert PyZemb.SystemIsInited() and PyZemb.GetLastError() == 0
    with pytest.raises(zemb.ZembError) as caught:
        zemb.check(result)
    assert caught.value.code == code
    assert caught.value.message.startswith("the library call failed (it returned ")
    assert "holds no reason" in caught.value.message


def test_check_keeps_the_callers_types(tmp_path):
    """Type checkers see what check() returns: the value inside a result, the handle given, the pair of a
    two-value result. Exactly the deliberate mistakes are reported, so none of them is Any."""
    import subprocess
    import sys
    import textwrap

    from conftest import MODULE_DIR, ROOT

    program = tmp_path / "use.py"
    program.write_text(textwrap.dedent("""
        import PyZemb
        import zemb

        def use(camera: PyZemb.X1, device: PyZemb.Device) -> None:
            size: PyZemb.Size = zemb.check(camera.GetCameraResolution())
            same: PyZemb.Device = zemb.check(device)
            ok: bool = zemb.check(camera.Open())
            wrong_value: str = zemb.check(camera.GetCameraResolution())
            wrong_handle: PyZemb.X1 = zemb.check(device)
    """))
    mypy = pathlib.Path(sys.executable).parent / "mypy"
    result = subprocess.run([str(mypy), "--strict", "--no-incremental", str(program)], capture_output=True, text=True,
                            cwd=tmp_path, env=dict(os.environ, MYPYPATH=f"{ROOT / 'python'}{os.pathsep}{MODULE_DIR}"))
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in errors] == ["9", "10"], result.stdout
