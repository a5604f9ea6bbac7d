"""zemb_virtual refuses integer arguments that do not fit the C type they are passed as, where ctypes
would keep only their low bits (set_seed(2**64 + 5) used to be seed 5, and fail_captures(serial, 2**40)
to clear the faults)."""
import pytest

import zemb_virtual
from zemb_virtual import cameras, truth

X1_MINI = "ZX1M2103A017"

REFUSED = [
    ("set_seed above", lambda: zemb_virtual.set_seed(2**64 + 5), "outside 0 to 18446744073709551615"),
    ("set_seed negative", lambda: zemb_virtual.set_seed(-1), "outside 0 to 18446744073709551615"),
    ("fail_captures", lambda: cameras.fail_captures(X1_MINI, 2**40), "outside -2147483648 to 2147483647"),
    ("render threads", lambda: zemb_virtual.set_render_threads(2**32 + 2), "outside -2147483648 to 2147483647"),
    ("map size", lambda: zemb_virtual.create_depth_map(2**32 + 8, 8), "outside -2147483648 to 2147483647"),
    ("render camera", lambda: truth.render(X1_MINI, 2**32 + 1), "outside 0 to 4294967295"),
    ("exposure setting", lambda: truth.Exposure(exposure_time=2**31), "Exposure exposure_time is 2147483648"),
]


@pytest.mark.parametrize("call, message", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_an_integer_that_does_not_fit_is_refused(system, call, message):
    seed = zemb_virtual.seed()
    with pytest.raises(OverflowError, match=message):
        call()
    assert zemb_virtual.seed() == seed  # nothing reached the library


def test_the_limits_themselves_pass(system):
    zemb_virtual.set_seed(2**64 - 1)
    assert zemb_virtual.seed() == 2**64 - 1
    zemb_virtual.set_seed(1)
    cameras.fail_captures(X1_MINI, 2**31 - 1)
    cameras.fail_captures(X1_MINI, 0)
    assert truth.Exposure(exposure_time=2**31 - 1).exposure_time == 2**31 - 1
