"""Pickling and the base type that every bound class shares: refusals are TypeErrors, never an abort.

Each case runs in its own interpreter, since the fault it guards against ended the process."""
import json

import pytest

from conftest import run_python

# What is pickled or called, as Python source evaluated with the module imported as z.
RECORDS = ["z.Size(1, 2)", "z.ROI()", "z.X1_CaptureOptions()", "z.X2_CustomTransformOptions()", "z.Image()",
           "z.NormalData()"]
MEMBERS = ["z.CaptureMode_Ultra", "z.CameraID.CameraID_Both", "z.ImageTypeEnum.RGB8", "z.CaptureMode(3)"]
BASE_USES = ["z.Size.__mro__[1]()", "z.Size.__mro__[1].__new__(z.Size.__mro__[1])",
             "z.Size.__new__(z.Size.__mro__[1])", "type('Unbound', (z.Size.__mro__[1],), {})()",
             "z.X1_CaptureOptions().__reduce_ex__(1)", "z.Size(1, 2).__reduce_ex__(0)"]


def outcomes(expression, protocols=range(6)):
    """For each protocol: "TypeError", or the repr of what came back from pickling and unpickling."""
    result = run_python(f"""
        import json, pickle, PyZemb as z
        seen = []
        for protocol in {list(protocols)}:
            try:
                seen.append(repr(pickle.loads(pickle.dumps({expression}, protocol))))
            except TypeError:
                seen.append("TypeError")
        print(json.dumps(seen))
    """)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.mark.parametrize("record", RECORDS)
def test_records_refuse_pickling_at_every_protocol(record):
    assert outcomes(record) == ["TypeError"] * 6


@pytest.mark.parametrize("member", MEMBERS)
def test_members_round_trip_from_protocol_2_and_are_refused_below(member):
    seen = outcomes(member)
    assert seen[:2] == ["TypeError"] * 2
    result = run_python(f"import PyZemb as z; print(repr({member}))")
    assert seen[2:] == [result.stdout.strip()] * 4


@pytest.mark.parametrize("use", BASE_USES)
def test_direct_use_of_the_shared_base_type_raises_type_error(use):
    result = run_python(f"""
        import PyZemb as z
        try:
            {use}
        except TypeError as error:
            print("TypeError:", error)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("TypeError:")


def test_bound_classes_are_still_made_and_copied_as_before():
    result = run_python("""
        import copy, json, PyZemb as z
        size = z.Size.__new__(z.Size)  # unpickling's first step: an instance without a value
        made = z.Size(3, 4)
        print(json.dumps([type(size).__name__, made.width, copy.copy(z.CameraID_Left).name,
                          type(z.CameraID.__new__(z.CameraID)).__name__]))
    """)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == ["Size", 3, "CameraID_0", "CameraID"]
