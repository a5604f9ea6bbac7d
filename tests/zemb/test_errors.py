"""check() turns the library's failure results into ZembError, with the reason read at once."""
import pytest

import PyZemb
import zemb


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
