"""Version text and last error: what the library returns reaches Python unchanged."""
import pytest


@pytest.mark.parametrize(
    "scripted, expected",
    [("3.2.1", "3.2.1"), (None, None), ("", ""), ("ünï", "ünï")],
)
def test_version_text(zemb, fake, scripted, expected):
    fake.script("GetVersion", result=scripted)
    assert zemb.GetVersion() == expected
    assert fake.calls() == [("GetVersion", [])]


@pytest.mark.parametrize("code", [0, -1, -2147483648, 2147483647, 17])
def test_last_error_code(zemb, fake, code):
    fake.script("GetLastError", result=code)
    assert zemb.GetLastError() == code
    assert fake.calls() == [("GetLastError", [])]


@pytest.mark.parametrize(
    "scripted, expected",
    [("X1::Capture: camera is not open", "X1::Capture: camera is not open"), ("", ""), (None, "")],
)
def test_last_error_message(zemb, fake, scripted, expected):
    fake.script("GetLastErrorMessage", result=scripted)
    assert zemb.GetLastErrorMessage() == expected


@pytest.mark.parametrize("function", ["GetVersion", "GetLastErrorMessage"])
def test_text_that_is_not_utf8_raises(zemb, fake, function):
    fake.script(function, result={"hex": "c328"})
    with pytest.raises(UnicodeDecodeError):
        getattr(zemb, function)()


@pytest.mark.parametrize("function", ["GetVersion", "GetLastError", "GetLastErrorMessage"])
def test_takes_no_arguments(zemb, fake, function):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        getattr(zemb, function)(1)
    assert fake.calls() == []
