"""The tools: coded marker detection against a memcpy of the same image, and TransformPointCloud against
NumPy and against one read-and-write pass over the same memory."""
import numpy
import PyZemb

from timing import best_per_call

X1_MINI = "ZX1M2103A017"


def captured_grey_image():
    """A 1280 x 1024 Mono8 picture of the built-in scene (marker board, plate, objects), as NumPy bytes."""
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(X1_MINI))
    try:
        if not camera.Open() or not camera.Capture():
            return None
        image = numpy.asarray(camera.GetImage())
        return numpy.ascontiguousarray(image.mean(axis=2).round().astype(numpy.uint8) if image.ndim == 3 else image)
    finally:
        camera.Close()
        PyZemb.X1.Destroy(camera)


def marker_detection():
    """DetectCodedCircleMarker on a 1280 x 1024 capture against copying its bytes once (goal: at most 20x)."""
    if not PyZemb.SystemInit():
        print("marker detection: not measured, the library did not start")
        return
    try:
        grey = captured_grey_image()
        if grey is None:
            print(f"marker detection: not measured, no capture ({PyZemb.GetLastErrorMessage()})")
            return
        kind = PyZemb.CodedCircleMarkerType()
        found = PyZemb.DetectCodedCircleMarker(grey, kind)
        copy = numpy.empty_like(grey)
        detect = best_per_call(lambda: PyZemb.DetectCodedCircleMarker(grey, kind), number=10, repeat=5)
        memcpy = best_per_call(lambda: numpy.copyto(copy, grey), number=2000)
        print(f"marker detection {grey.shape[1]}x{grey.shape[0]}: {len(found)} markers in {detect * 1e3:.2f} ms, "
              f"memcpy {memcpy * 1e6:.1f} us, ratio {detect / memcpy:.0f}x (goal <= 20x)")
    finally:
        PyZemb.SystemShutdown()


def transform_point_cloud():
    """TransformPointCloud on a 2048 x 1536 point map against numpy's pts @ R.T + t (goal: 10x faster) and
    against one in-place read-and-write pass over the same values (goal: within 1.5x)."""
    width, height = 2048, 1536
    point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(width, height))
    try:
        points = numpy.asarray(point_map)
        if points.shape != (height, width, 3):
            print(f"transform: not measured, no {width}x{height} point map ({PyZemb.GetLastErrorMessage()})")
            return
        points[...] = numpy.random.default_rng(0).normal(0, 100, points.shape)
        angle = 1e-9  # a rotation so small that repeated runs keep the values in range
        rotation = numpy.array([[numpy.cos(angle), -numpy.sin(angle), 0], [numpy.sin(angle), numpy.cos(angle), 0],
                                [0, 0, 1]])
        translation = numpy.array([1e-9, 0.0, 0.0])
        library = best_per_call(lambda: PyZemb.TransformPointCloud(rotation, translation, point_map), number=5)
        with_numpy = best_per_call(lambda: points @ rotation.T + translation, number=2, repeat=5)
        one_pass = best_per_call(lambda: numpy.multiply(points, 1.0, out=points), number=5)
        print(f"TransformPointCloud {width}x{height} ({points.nbytes / 1e6:.0f} MB): {library * 1e3:.2f} ms, "
              f"numpy {with_numpy * 1e3:.2f} ms ({with_numpy / library:.1f}x faster, goal >= 10x), "
              f"one read-and-write pass {one_pass * 1e3:.2f} ms (ratio {library / one_pass:.2f}, goal <= 1.5)")
    finally:
        PyZemb.PointMapDestroy(point_map)


BENCHMARKS = [marker_detection, transform_point_cloud]
