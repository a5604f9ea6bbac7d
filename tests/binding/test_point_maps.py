"""Point maps and their normals: module functions, the PointMap and NormalData classes, their exports."""
import struct

import numpy
import pytest

from buffers import holding, layout, size_record

POINTS_ONLY, POINTS_NORMALS = 1, 2
METER, MILLIMETER = 0, 1
HANDLE = [5, 9]
POINT_BYTES = 640 * 480 * 24


@pytest.fixture
def point_map(zemb, fake):
    """A PointMap holding HANDLE, with the call log and scripts cleared."""
    return holding(fake, "PointMap::Create", HANDLE,
                   lambda: zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(1, 1)))


def test_type_to_string(zemb, fake):
    fake.script("PointMapType::ToString", result="PointsNormals")
    assert zemb.PointMapTypeToString(zemb.PointMapTypeEnum.PointsNormals) == "PointsNormals"
    fake.script("PointMapType::ToString", result=None)
    assert zemb.PointMapTypeToString(getattr(zemb, "None")) is None
    assert fake.calls() == [("PointMapType::ToString", [POINTS_NORMALS]), ("PointMapType::ToString", [0])]
    assert fake.lock_held("PointMapType::ToString") is False


def test_create_asks_the_library_for_its_own_memory(zemb, fake):
    fake.script("PointMap::Create", result=[3, 1])
    first = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsNormals, zemb.Size(640, 480))
    second = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsNormals, zemb.Size(640, 480))
    assert first is not second
    assert fake.calls() == [("PointMap::Create", [POINTS_NORMALS, size_record(640, 480), None, True])] * 2
    assert fake.lock_held("PointMap::Create") is False


@pytest.mark.parametrize("destroy", ["PointMapDestroy", "PointMap.Destroy"])
def test_destroy_always_passes_true(zemb, fake, point_map, destroy):
    function = zemb.PointMapDestroy if destroy == "PointMapDestroy" else zemb.PointMap.Destroy
    assert function(point_map) is None
    assert fake.calls() == [("PointMap::Destroy", [HANDLE, True])]
    assert fake.lock_held("PointMap::Destroy") is False


def test_methods_pass_through(zemb, fake, point_map):
    fake.script("PointMap::IsValid", result=True)
    fake.script("PointMap::GetSize", result=size_record(640, 480))
    fake.script("PointMap::Clone", result=[6, 1])
    fake.script("PointMap::CreateFromFile", result=[7, 2])
    assert point_map.IsValid() is True
    size = point_map.GetSize()
    assert (size.width, size.height) == (640, 480)
    point_map.Clone().IsValid()
    zemb.PointMap.CreateFromFile("cloud.ply", zemb.Size(4, 3), zemb.PointMapUnitEnum.Meter).IsValid()
    assert fake.calls() == [
        ("PointMap::IsValid", [HANDLE]), ("PointMap::GetSize", [HANDLE]), ("PointMap::Clone", [HANDLE]),
        ("PointMap::IsValid", [[6, 1]]), ("PointMap::CreateFromFile", [b"cloud.ply", size_record(4, 3), METER]),
        ("PointMap::IsValid", [[7, 2]]),
    ]
    assert not any(fake.lock_held(op) for op, _ in fake.calls())


@pytest.mark.parametrize(
    "method, args, kwargs, unit, binary, with_image",
    [
        ("Save", ("c.ply",), {}, MILLIMETER, True, False),
        ("Save", ("c.ply", "Meter", False), {}, METER, False, False),
        ("Save", (), {"filename": "c.ply", "isBinary": 0}, MILLIMETER, False, False),
        ("SaveWithImage", ("c.ply", "image"), {}, MILLIMETER, True, True),
        ("SaveWithImage", (), {"filename": "c.ply", "image": "image", "isBinary": False}, MILLIMETER, False, True),
        ("SaveWithImage", ("c.ply", "image", "Meter"), {}, METER, True, True),
    ],
)
def test_save(zemb, fake, point_map, method, args, kwargs, unit, binary, with_image):
    image = holding(fake, "Image::Create", [2, 4], lambda: zemb.ImageCreate(zemb.ImageTypeEnum.BGR8, zemb.Size(1, 1)))
    resolve = {"Meter": zemb.PointMapUnitEnum.Meter, "image": image}
    args = [resolve.get(a, a) if isinstance(a, str) else a for a in args]
    kwargs = {k: resolve.get(v, v) if isinstance(v, str) else v for k, v in kwargs.items()}
    fake.script("PointMap::Save", result=True)
    assert getattr(point_map, method)(*args, **kwargs) is True
    image_handle = [2, 4] if with_image else [0, 0]
    assert fake.calls() == [("PointMap::Save", [HANDLE, b"c.ply", unit, binary, image_handle])]
    assert fake.lock_held("PointMap::Save") is False


@pytest.mark.parametrize(
    "call",
    [
        lambda zemb, pm: pm.Save("c.ply", 0),
        lambda zemb, pm: pm.Save("c.ply", unit=1),
        lambda zemb, pm: pm.Save("c.ply", binary=True),
        lambda zemb, pm: pm.SaveWithImage("c.ply", None),
        lambda zemb, pm: pm.SaveWithImage("c.ply"),
        lambda zemb, pm: zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, None),
        lambda zemb, pm: zemb.PointMapCreate(1, zemb.Size(2, 2)),
        lambda zemb, pm: zemb.PointMapDestroy(None),
        lambda zemb, pm: zemb.PointMapDestroy(pm, True),
        lambda zemb, pm: zemb.PointMap.Destroy(None),
        lambda zemb, pm: zemb.PointMapTypeToString(1),
        lambda zemb, pm: zemb.PointMap.CreateFromFile("c.ply", zemb.Size(1, 1), 1),
        lambda zemb, pm: zemb.PointMap.GetNormalDataPtr(None),
    ],
)
def test_refusals_call_nothing(zemb, fake, point_map, call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(zemb, point_map)
    assert fake.calls() == []


def test_point_export(zemb, fake, point_map):
    fake.script("PointMap::GetSize", result=size_record(640, 480))
    fake.script("PointMap::GetPointDataPtr", data_bytes=POINT_BYTES)
    described, array = layout(point_map)
    assert described == ((480, 640, 3), (15360, 24, 8), "d", POINT_BYTES)
    assert array.dtype == numpy.float64 and array.flags.writeable
    assert array.ctypes.data == fake.block_address("PointMap::GetPointDataPtr")
    array[479, 639] = (1.0, 2.0, 3.0)
    assert fake.block("PointMap::GetPointDataPtr", POINT_BYTES)[-24:] == struct.pack("<3d", 1.0, 2.0, 3.0)
    assert [op for op, _ in fake.calls()][:2] == ["PointMap::GetSize", "PointMap::GetPointDataPtr"]
    assert fake.lock_held("PointMap::GetSize") and fake.lock_held("PointMap::GetPointDataPtr")


@pytest.mark.parametrize(
    "width, height, data_bytes",
    [(640, 480, None), (0, 480, None), (640, -480, 24)],
    ids=["null address", "zero width", "negative height"],
)
def test_point_export_of_nothing_has_length_zero(zemb, fake, point_map, width, height, data_bytes):
    fake.script("PointMap::GetSize", result=size_record(width, height))
    if data_bytes:
        fake.script("PointMap::GetPointDataPtr", data_bytes=data_bytes)
    (_, _, _, nbytes), array = layout(point_map)
    assert nbytes == 0 and array.size == 0


def test_a_length_beyond_the_address_space_is_refused(zemb, fake, point_map):
    fake.script("PointMap::GetSize", result=size_record(2**31 - 1, 2**31 - 1))
    fake.script("PointMap::GetPointDataPtr", data_bytes=24)
    with pytest.raises(BufferError):
        memoryview(point_map)


def test_normals_follow_their_map_by_handle(zemb, fake, point_map):
    """A NormalData keeps the map's handle and asks the library again at every use, so that it shows
    what the map holds now: after the map is gone (the library answers a null address and 0 x 0) it is
    invalid and exports nothing, never the block it once showed."""
    normals = point_map.GetNormalDataPtr()
    assert fake.calls() == []
    fake.script("PointMap::GetSize", result=size_record(640, 480))
    fake.script("PointMap::GetNormalDataPtr", data_bytes=POINT_BYTES)
    assert normals.IsValid() is True
    size = normals.GetSize()
    assert (size.width, size.height) == (640, 480)
    assert fake.lock_held("PointMap::GetNormalDataPtr") is False and fake.lock_held("PointMap::GetSize") is False
    described, array = layout(normals)
    assert described == ((480, 640, 3), (15360, 24, 8), "d", POINT_BYTES)
    assert array.ctypes.data == fake.block_address("PointMap::GetNormalDataPtr")
    assert fake.lock_held("PointMap::GetNormalDataPtr") is True  # the export runs with the lock held
    del array
    assert all(args == [HANDLE] for _, args in fake.calls())
    fake.script("PointMap::GetSize", result=size_record(0, 0))  # the map destroyed: no size, no address
    fake.script("PointMap::GetNormalDataPtr")
    size = normals.GetSize()
    (shape, _, _, nbytes), array = layout(normals)
    assert normals.IsValid() is False and (size.width, size.height) == (0, 0) and nbytes == 0 and array.size == 0


def test_normal_writes_reach_the_library_memory(zemb, fake, point_map):
    fake.script("PointMap::GetSize", result=size_record(4, 3))
    fake.script("PointMap::GetNormalDataPtr", data_bytes=4 * 3 * 24)
    normals = numpy.asarray(point_map.GetNormalDataPtr())
    assert normals.ctypes.data == fake.block_address("PointMap::GetNormalDataPtr")
    normals[2, 1, 2] = -0.5
    offset = ((2 * 4 + 1) * 3 + 2) * 8
    assert fake.block("PointMap::GetNormalDataPtr", 4 * 3 * 24)[offset:offset + 8] == struct.pack("<d", -0.5)


@pytest.mark.parametrize(
    "make, width, height, shape, asked",
    [
        # A point map without normals: the library gives a null normal address.
        (lambda zemb, pm: pm.GetNormalDataPtr(), 640, 480, (0,),
         [("PointMap::GetSize", [HANDLE]), ("PointMap::GetNormalDataPtr", [HANDLE])]),
        # The all-zero handle names no map: nothing is asked.
        (lambda zemb, pm: zemb.NormalData(), 0, 0, (0, 0, 3), []),
    ],
    ids=["map without normals", "NormalData()"],
)
def test_normals_that_name_nothing(zemb, fake, point_map, make, width, height, shape, asked):
    fake.script("PointMap::GetSize", result=size_record(640, 480))
    normals = make(zemb, point_map)
    assert normals.IsValid() is False
    size = normals.GetSize()
    assert (size.width, size.height) == (width, height)
    calls = fake.calls()
    (view_shape, _, _, nbytes), array = layout(normals)
    assert view_shape == shape and nbytes == 0 and array.size == 0 and array.dtype == numpy.float64
    assert fake.calls()[len(calls):] == asked * 2  # the memoryview's request and NumPy's


def test_save_with_image_refuses_an_image_that_names_nothing(zemb, fake, point_map):
    """Image() is what Save passes for no image: SaveWithImage given it would write the file without the
    colours asked for (it used to succeed), so it is refused before the library is called."""
    with pytest.raises(ValueError, match="SaveWithImage: the image is Image\\(\\), which names no image"):
        point_map.SaveWithImage("c.ply", zemb.Image())
    assert fake.calls() == []
