"""Compensator_FixedMarkers: one library object per Python object, and what its three methods pass."""
import gc

import pytest

from tools import IMAGE, POINT_MAP, image, point_map

CONSTRUCT = "Compensator_FixedMarkers::Compensator_FixedMarkers"
DESTRUCT = "Compensator_FixedMarkers::~Compensator_FixedMarkers"


def test_one_library_object_per_python_object(zemb, fake):
    first = zemb.Compensator_FixedMarkers()
    second = zemb.Compensator_FixedMarkers()
    (a,), (b,) = fake.calls(CONSTRUCT)
    assert a != b and fake.lock_held(CONSTRUCT) is False
    del first
    gc.collect()
    assert fake.calls(DESTRUCT) == [[a]]
    del second
    gc.collect()
    assert fake.calls(DESTRUCT) == [[a], [b]]
    assert fake.lock_held(DESTRUCT) is True


def test_destruction_leaves_a_pending_error_alone(zemb, fake):
    # The list and the compensator in it are freed while the IndexError is already set.
    with pytest.raises(IndexError):
        [zemb.Compensator_FixedMarkers()][1]
    gc.collect()
    assert len(fake.calls(DESTRUCT)) == 1


def test_methods_pass_their_arguments(zemb, fake):
    compensator = zemb.Compensator_FixedMarkers()
    (self_address,) = fake.calls(CONSTRUCT)[0]
    pm, img = point_map(zemb, fake), image(zemb, fake)
    fake.script("Compensator_FixedMarkers::Initialize", result=-5)
    fake.script("Compensator_FixedMarkers::Update", result=True, rms_mm=0.25)
    assert compensator.Initialize(pm, img, 4) == -5
    assert compensator.Update(pm, img) == (True, 0.25)
    assert fake.calls() == [
        ("Compensator_FixedMarkers::Initialize", [self_address, POINT_MAP, IMAGE, 4]),
        # The residual starts at 0.0.
        ("Compensator_FixedMarkers::Update", [self_address, POINT_MAP, IMAGE, 0.0]),
    ]
    assert not any(fake.lock_held(op) for op, _ in fake.calls())


def test_update_that_writes_nothing(zemb, fake):
    compensator = zemb.Compensator_FixedMarkers()
    assert compensator.Update(point_map(zemb, fake), image(zemb, fake)) == (False, 0.0)


@pytest.mark.parametrize("applied, written", [(True, [7, 3]), (False, None)])
def test_apply_returns_a_new_object_with_the_argument_handle(zemb, fake, applied, written):
    compensator = zemb.Compensator_FixedMarkers()
    pm = point_map(zemb, fake)
    fake.script("Compensator_FixedMarkers::Apply", result=applied, **({"map": written} if written else {}))
    flag, result = compensator.Apply(pm)
    assert flag is applied and result is not pm
    expected = written or POINT_MAP
    fake.script("PointMap::IsValid", result=True)
    result.IsValid()
    pm.IsValid()
    # The library's change of the handle stays in the argument, and the result holds a copy of it.
    assert fake.calls("PointMap::IsValid") == [[expected], [expected]]
    assert fake.calls("Compensator_FixedMarkers::Apply")[0][1] == POINT_MAP


@pytest.mark.parametrize(
    "call",
    [
        lambda zemb, c, pm, img: c.Initialize(None, img, 3),
        lambda zemb, c, pm, img: c.Initialize(pm, None, 3),
        lambda zemb, c, pm, img: c.Initialize(pm, img, 3.0),
        lambda zemb, c, pm, img: c.Initialize(pm, img, n=3),
        lambda zemb, c, pm, img: c.Update(pm, None),
        lambda zemb, c, pm, img: c.Apply(None),
        lambda zemb, c, pm, img: zemb.Compensator_FixedMarkers.Apply(None, pm),
    ],
)
def test_refusals_call_nothing(zemb, fake, call):
    compensator = zemb.Compensator_FixedMarkers()
    pm, img = point_map(zemb, fake), image(zemb, fake)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(zemb, compensator, pm, img)
    assert fake.calls() == []


def test_class_shape(zemb):
    compensator = zemb.Compensator_FixedMarkers()
    with pytest.raises(AttributeError):
        compensator.extra = 1
    assert [name for name in vars(zemb.Compensator_FixedMarkers) if not name.startswith("_")] == [
        "Initialize", "Update", "Apply"]
