"""Point maps of the virtual library: memory, PLY and PCD files in both encodings and units, clones,
release, bad input."""

import numpy as np
import pytest

import native
from file_formats import read_pcd, read_ply, write_ply

RNG = np.random.default_rng(11)
WIDTH, HEIGHT = 7, 5
INVALID = [(0, 0), (2, 3), (4, 6)]  # pixels without a point


@pytest.fixture
def make_map(zemb):
    """PointMapCreate with random points (NaN at INVALID) and normals; destroyed afterwards."""
    made = []

    def make(normals, width=WIDTH, height=HEIGHT):
        kind = zemb.PointMapTypeEnum.PointsNormals if normals else zemb.PointMapTypeEnum.PointsOnly
        point_map = zemb.PointMapCreate(kind, zemb.Size(width, height))
        made.append(point_map)
        points = np.asarray(point_map)
        points[:] = RNG.uniform(-2000, 2000, points.shape)
        for y, x in INVALID:
            points[y, x] = np.nan
        if normals:
            np.asarray(point_map.GetNormalDataPtr())[:] = RNG.uniform(-1, 1, points.shape)
        return point_map

    yield make
    for point_map in made:
        zemb.PointMapDestroy(point_map)


@pytest.fixture
def make_image(zemb):
    made = []

    def make(kind):
        image = zemb.ImageCreate(getattr(zemb.ImageTypeEnum, kind), zemb.Size(WIDTH, HEIGHT))
        np.asarray(image)[:] = RNG.integers(0, 256, np.asarray(image).shape, dtype=np.uint8)
        made.append(image)
        return image

    yield make
    for image in made:
        zemb.ImageDestroy(image)


def unit_of(zemb, name):
    return getattr(zemb.PointMapUnitEnum, name)


def read_cloud(path):
    """(width, height recorded in the header, records) read independently of the library."""
    if path.suffix.lower() == ".ply":
        lines, records = read_ply(path)
        recorded = {line.split()[1]: int(line.split()[2]) for line in lines if line.startswith("obj_info")}
        return recorded["width"], recorded["height"], records
    header, records = read_pcd(path)
    return int(header["WIDTH"][0]), int(header["HEIGHT"][0]), records


def columns(records, names, shape=(HEIGHT, WIDTH)):
    return np.stack([records[name] for name in names], axis=-1).reshape(*shape, len(names))


def colours_in_file(records, shape=(HEIGHT, WIDTH)):
    if "red" in records.dtype.names:
        return columns(records, ["red", "green", "blue"], shape)
    packed = records["rgb"].astype(np.uint32)
    return np.stack([packed >> 16, (packed >> 8) & 255, packed & 255], -1).reshape(*shape, 3)


def test_create_fills_nan_and_gives_normals_only_to_points_normals(zemb):
    only = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(1024, 1024))
    both = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsNormals, zemb.Size(3, 2))
    assert np.isnan(np.asarray(only)).all() and np.asarray(only).ctypes.data % (2 << 20) == 0
    assert not only.GetNormalDataPtr().IsValid()
    normals = np.asarray(both.GetNormalDataPtr())
    assert normals.shape == (2, 3, 3) and np.isnan(normals).all() and np.isnan(np.asarray(both)).all()
    assert np.asarray(both).ctypes.data % 64 == 0 and normals.ctypes.data % 64 == 0
    del normals
    zemb.PointMapDestroy(only)
    zemb.PointMap.Destroy(both)


@pytest.mark.parametrize("suffix", [".ply", ".pcd"])
@pytest.mark.parametrize("binary", [True, False], ids=["binary", "ascii"])
@pytest.mark.parametrize("unit, divisor", [("Millimeter", 1.0), ("Meter", 1000.0)])
@pytest.mark.parametrize("normals", [False, True], ids=["points", "normals"])
@pytest.mark.parametrize("colour", [None, "Mono8", "BGR8"])
def test_round_trip_keeps_every_point_in_row_order(zemb, make_map, make_image, tmp_path, suffix, binary, unit,
                                                   divisor, normals, colour):
    point_map = make_map(normals)
    points = np.asarray(point_map)
    path = tmp_path / ("cloud" + suffix)
    if colour:
        image = make_image(colour)
        assert point_map.SaveWithImage(str(path), image, unit_of(zemb, unit), binary)
    else:
        assert point_map.Save(str(path), unit_of(zemb, unit), binary)

    width, height, records = read_cloud(path)
    assert (width, height, len(records)) == (WIDTH, HEIGHT, WIDTH * HEIGHT)
    in_file = (points / divisor).astype(np.float32)
    np.testing.assert_array_equal(columns(records, ["x", "y", "z"]), in_file)
    normal_names = ["nx", "ny", "nz"] if suffix == ".ply" else ["normal_x", "normal_y", "normal_z"]
    assert (normal_names[0] in records.dtype.names) == normals
    if normals:
        np.testing.assert_array_equal(columns(records, normal_names),
                                      np.asarray(point_map.GetNormalDataPtr()).astype(np.float32))
    if colour:
        pixels = np.asarray(image)
        expected = np.repeat(pixels[..., None], 3, -1) if colour == "Mono8" else pixels[..., ::-1]
        np.testing.assert_array_equal(colours_in_file(records), expected)

    loaded = zemb.PointMap.CreateFromFile(str(path), zemb.Size(WIDTH, HEIGHT), unit_of(zemb, unit))
    assert loaded.IsValid(), zemb.GetLastErrorMessage()
    np.testing.assert_array_equal(np.asarray(loaded), in_file.astype(np.float64) * divisor)
    assert loaded.GetNormalDataPtr().IsValid() == normals
    if normals:
        np.testing.assert_array_equal(np.asarray(loaded.GetNormalDataPtr()),
                                      columns(records, normal_names).astype(np.float64))
    zemb.PointMapDestroy(loaded)


@pytest.mark.parametrize("suffix", [".ply", ".pcd"])
@pytest.mark.parametrize("normals, colour", [(False, None), (True, "BGR8")], ids=["points", "normals-colours"])
def test_binary_bodies_of_many_blocks_hold_every_point_in_order(zemb, make_map, make_image, tmp_path, suffix,
                                                                normals, colour):
    """Large bodies are encoded block by block while earlier blocks are written: 168,000 points make
    several blocks and a partial last one."""
    width, height = 400, 420
    point_map = make_map(normals, width, height)
    path = tmp_path / ("large" + suffix)
    if colour:
        image = zemb.ImageCreate(zemb.ImageTypeEnum.BGR8, zemb.Size(width, height))
        np.asarray(image)[:] = RNG.integers(0, 256, (height, width, 3), dtype=np.uint8)
        assert point_map.SaveWithImage(str(path), image)
    else:
        assert point_map.Save(str(path))
    recorded_width, recorded_height, records = read_cloud(path)
    assert (recorded_width, recorded_height, len(records)) == (width, height, width * height)
    shape = (height, width)
    np.testing.assert_array_equal(columns(records, "xyz", shape), np.asarray(point_map).astype(np.float32))
    if normals:
        names = ["nx", "ny", "nz"] if suffix == ".ply" else ["normal_x", "normal_y", "normal_z"]
        np.testing.assert_array_equal(columns(records, names, shape),
                                      np.asarray(point_map.GetNormalDataPtr()).astype(np.float32))
    if colour:
        np.testing.assert_array_equal(colours_in_file(records, shape), np.asarray(image)[..., ::-1])
        zemb.ImageDestroy(image)


@pytest.mark.parametrize("name", ["cloud.PLY", "cloud.Pcd"])
def test_rgb8_colours_and_any_case_extension(tmp_path, name):
    points = RNG.uniform(0, 100, (HEIGHT, WIDTH, 3))
    point_map = native.point_map_create(1, WIDTH, HEIGHT, points)
    rgb = RNG.integers(0, 256, (HEIGHT, WIDTH, 3), dtype=np.uint8)
    image = native.image_create(2, WIDTH, HEIGHT, rgb)
    path = tmp_path / name
    assert native.point_map_save(point_map, str(path).encode(), 1, True, image), native.last_error()
    np.testing.assert_array_equal(colours_in_file(read_cloud(path)[2]), rgb)
    native.point_map_destroy(point_map, True)
    native.image_destroy(image, True)


@pytest.mark.parametrize("binary", [True, False], ids=["binary", "ascii"])
def test_reads_double_properties_without_normals_or_colours_and_skips_others(zemb, tmp_path, binary):
    xyz = RNG.uniform(-1, 1, (WIDTH * HEIGHT, 3))
    path = tmp_path / "other.ply"
    write_ply(path, {"x": xyz[:, 0], "y": xyz[:, 1], "z": xyz[:, 2],
                     "intensity": RNG.integers(0, 1000, WIDTH * HEIGHT).astype(np.uint16)},
              binary, comments=["comment written by another program"])
    loaded = zemb.PointMap.CreateFromFile(str(path), zemb.Size(WIDTH, HEIGHT), zemb.PointMapUnitEnum.Meter)
    assert loaded.IsValid(), zemb.GetLastErrorMessage()
    np.testing.assert_allclose(np.asarray(loaded), xyz.reshape(HEIGHT, WIDTH, 3) * 1000, rtol=1e-15)
    assert not loaded.GetNormalDataPtr().IsValid()
    zemb.PointMapDestroy(loaded)


@pytest.mark.parametrize("names", [
    ["x", "y", "z"], ["x", "y", "z", "nx", "ny", "nz"],  # the plain float layouts, read on a path of their own
    ["z", "x", "y"], ["x", "y", "z", "nx", "ny", "nz", "w"], ["x", "y", "z", "nx"]])
@pytest.mark.parametrize("unit, scale", [("Millimeter", 1.0), ("Meter", 1000.0)])
def test_float_columns_read_the_same_in_every_layout(zemb, tmp_path, names, unit, scale):
    values = {name: RNG.uniform(-3, 3, WIDTH * HEIGHT).astype(np.float32) for name in names}
    path = tmp_path / "float.ply"
    write_ply(path, values, binary=True)
    loaded = zemb.PointMap.CreateFromFile(str(path), zemb.Size(WIDTH, HEIGHT), getattr(zemb.PointMapUnitEnum, unit))
    if names[-1] == "nx":
        assert not loaded.IsValid() and "normals need all three" in zemb.GetLastErrorMessage()
        return
    assert loaded.IsValid(), zemb.GetLastErrorMessage()
    xyz = np.stack([values[n].astype(np.float64) for n in "xyz"], axis=1).reshape(HEIGHT, WIDTH, 3)
    np.testing.assert_array_equal(np.asarray(loaded), xyz * scale)
    normals = loaded.GetNormalDataPtr()
    assert normals.IsValid() == ("nx" in names)
    if "nx" in names:
        expected = np.stack([values[n].astype(np.float64) for n in ("nx", "ny", "nz")], axis=1)
        np.testing.assert_array_equal(np.asarray(normals), expected.reshape(HEIGHT, WIDTH, 3))
    zemb.PointMapDestroy(loaded)


PLY_HEAD = "ply\nformat {} 1.0\nelement vertex {}\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
PCD_HEAD = ("VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH {}\nHEIGHT {}\nPOINTS {}\n"
            "DATA {}\n")
POINTS = WIDTH * HEIGHT
GOOD_BODY = np.zeros(POINTS * 3, np.float32).tobytes()


def ply(encoding="binary_little_endian", count=POINTS, body=GOOD_BODY):
    return PLY_HEAD.format(encoding, count).encode() + body


def pcd(width=WIDTH, height=HEIGHT, points=POINTS, data="binary", body=GOOD_BODY):
    return PCD_HEAD.format(width, height, points, data).encode() + body


TRANSPOSED = f"records {HEIGHT}x{WIDTH} points, the point map is {WIDTH}x{HEIGHT}"
BAD_FILES = {
    "empty": ("a.ply", b"", "is empty"),
    "truncated-header": ("a.ply", ply()[:40], "no end_header"),
    "truncated-data": ("a.ply", ply()[:-5], "truncated"),
    "trailing-data": ("a.ply", ply() + b"\0\0\0\0", "unexpected data"),
    "too-few-ascii-points": ("a.ply", ply("ascii", body=b"1 2 3\n" * (POINTS - 1)), "truncated"),
    "not-a-number": ("a.ply", ply("ascii", body=b"1 2 3\n" * (POINTS - 1) + b"1 2 x\n"), "not a number"),
    "wrong-point-count": ("a.ply", ply(count=POINTS + 1, body=GOOD_BODY + bytes(12)), "expected"),
    "huge-point-count": ("a.ply", ply(count=10 ** 17), "expected"),
    "big-endian": ("a.ply", ply("binary_big_endian"), "unsupported format"),
    "faces": ("a.ply", ply().replace(b"end_header", b"element face 1\nproperty list uchar int vertex_indices\n"
                                                   b"end_header"), "unsupported element"),
    "no-z": ("a.ply", ply().replace(b"property float z\n", b""), "no z column"),
    "random-bytes": ("a.ply", bytes(RNG.integers(0, 256, 400, dtype=np.uint8)), "not a PLY file"),
    "pcd-random-bytes": ("a.pcd", bytes(RNG.integers(0, 256, 400, dtype=np.uint8)), ""),
    "pcd-truncated-data": ("a.pcd", pcd()[:-1], "truncated"),
    "pcd-points-disagree": ("a.pcd", pcd(points=POINTS - 1), "not WIDTH x HEIGHT"),
    "pcd-wrong-point-count": ("a.pcd", pcd(WIDTH * HEIGHT + 1, 1, POINTS + 1, body=GOOD_BODY + bytes(12)),
                              "expected"),
    "pcd-transposed": ("a.pcd", pcd(HEIGHT, WIDTH), TRANSPOSED),
    "ply-transposed": ("a.ply", ply().replace(b"element", f"obj_info width {HEIGHT}\nobj_info height {WIDTH}\n"
                                                          "element".encode()), TRANSPOSED),
    "pcd-compressed": ("a.pcd", pcd(data="binary_compressed"), "unsupported DATA"),
    "pcd-huge-count": ("a.pcd", pcd().replace(b"FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1",
                                              b"FIELDS x y z f\nSIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 999999999"),
                       "bad COUNT"),
    "unknown-extension": ("a.xyz", ply(), "unknown extension"),
}


@pytest.mark.parametrize("name, content, fault", BAD_FILES.values(), ids=BAD_FILES.keys())
def test_bad_files_are_refused_naming_the_file_and_the_fault(zemb, tmp_path, name, content, fault):
    path = tmp_path / name
    path.write_bytes(content)
    loaded = zemb.PointMap.CreateFromFile(str(path), zemb.Size(WIDTH, HEIGHT), zemb.PointMapUnitEnum.Millimeter)
    assert not loaded.IsValid()
    code, message = zemb.GetLastError(), zemb.GetLastErrorMessage()
    assert code < 0 and message.startswith("PointMap::CreateFromFile: ") and str(path) in message
    assert fault in message


@pytest.mark.parametrize("name, content", [
    ("a.ply", ply()),
    ("a.ply", ply().replace(b"element", b"obj_info scanned by another program\nelement")),
    ("a.pcd", pcd(POINTS, 1)),
], ids=["ply-without-obj_info", "ply-other-obj_info", "pcd-unorganised"])
def test_files_that_record_no_organisation_fit_any_size_of_as_many_points(zemb, tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    for size in [zemb.Size(WIDTH, HEIGHT), zemb.Size(HEIGHT, WIDTH)]:
        loaded = zemb.PointMap.CreateFromFile(str(path), size, zemb.PointMapUnitEnum.Millimeter)
        assert loaded.IsValid(), zemb.GetLastErrorMessage()
        zemb.PointMapDestroy(loaded)


def test_missing_paths_bad_sizes_and_units_are_refused(zemb, tmp_path):
    size = zemb.Size(WIDTH, HEIGHT)
    for path in [tmp_path / "missing.ply", tmp_path]:
        assert not zemb.PointMap.CreateFromFile(str(path), size, zemb.PointMapUnitEnum.Meter).IsValid()
        assert str(path) in zemb.GetLastErrorMessage()
    (tmp_path / "good.ply").write_bytes(ply())
    for bad_size in [zemb.Size(0, 5), zemb.Size(-3, 5), zemb.Size(65536, 65536)]:
        assert not zemb.PointMap.CreateFromFile(str(tmp_path / "good.ply"), bad_size,
                                                zemb.PointMapUnitEnum.Meter).IsValid()
        assert "size" in zemb.GetLastErrorMessage()
        assert not zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, bad_size).IsValid()
    for map_type in [0, 3]:
        assert native.point_map_create(map_type, 2, 2).slot == 0
        assert "unsupported point map type" in native.last_error()[1]
    point_map = native.point_map_create(1, 2, 2)
    assert not native.point_map_save(point_map, str(tmp_path / "a.ply").encode(), 5, True, native.Handle())
    assert native.last_error()[1] == "PointMap::Save: unknown unit 5"
    native.point_map_destroy(point_map, True)


def test_failed_saves_leave_no_file_and_keep_the_earlier_one(zemb, make_map, make_image, tmp_path, interrupted_save):
    point_map = make_map(True, 300, 200)
    (tmp_path / "directory.ply").mkdir()
    small_image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(WIDTH, HEIGHT))
    gone_image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(300, 200))
    zemb.ImageDestroy(gone_image)
    for save, fault in [(lambda: point_map.Save(str(tmp_path / "missing" / "a.ply")), "No such file"),
                        (lambda: point_map.Save(str(tmp_path / "directory.ply")), "not a regular file"),
                        (lambda: point_map.Save(str(tmp_path / "a.txt")), "unknown extension"),
                        (lambda: point_map.SaveWithImage(str(tmp_path / "b.ply"), small_image), "the image is 7x5"),
                        (lambda: point_map.SaveWithImage(str(tmp_path / "c.ply"), gone_image), "invalid or destroyed")]:
        assert save() is False
        assert fault in zemb.GetLastErrorMessage()
    zemb.ImageDestroy(small_image)

    assert interrupted_save(point_map.Save, tmp_path / "earlier.pcd", 100_000) == (False, b"earlier content")
    assert "File too large" in zemb.GetLastErrorMessage()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["directory.ply", "earlier.pcd"]


def test_clone_owns_its_memory_and_destroy_invalidates(zemb, make_map, tmp_path):
    point_map = make_map(True)
    clone = point_map.Clone()
    original = np.asarray(point_map).copy()
    np.asarray(point_map)[:] = 1.0
    np.asarray(point_map.GetNormalDataPtr())[:] = 1.0
    np.testing.assert_array_equal(np.asarray(clone), original)
    assert not (np.asarray(clone.GetNormalDataPtr()) == 1.0).any()

    zemb.PointMapDestroy(clone)
    assert not clone.IsValid() and zemb.GetLastError() == 0
    for call in [clone.GetSize, clone.Clone, lambda: clone.Save(str(tmp_path / "x.ply")),
                 lambda: zemb.PointMapDestroy(clone)]:
        call()
        assert zemb.GetLastError() < 0 and "invalid or destroyed point map handle" in zemb.GetLastErrorMessage()
    assert not clone.GetNormalDataPtr().IsValid()
    assert not any(tmp_path.iterdir())


def test_caller_memory_is_borrowed_or_copied_as_asked():
    values = np.zeros((2, HEIGHT, WIDTH, 3))  # points, then normals
    borrowed = native.point_map_create(2, WIDTH, HEIGHT, values, own_memory=False)
    copied = native.point_map_create(2, WIDTH, HEIGHT, values, own_memory=True)
    values[1, 4, 6] = 5.0
    values[0, 0, 0] = 3.0
    points, normals = native.point_map_values(borrowed)
    assert points[0, 0, 0] == 3.0 and normals[4, 6, 2] == 5.0
    points, normals = native.point_map_values(copied)
    assert not points.any() and not normals.any()
    native.point_map_destroy(borrowed, False)
    native.point_map_destroy(copied, False)
    values[:] = 1.0  # still the caller's
