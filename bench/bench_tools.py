"""The tools: coded marker detection against a memcpy of the same image, TestAccuracy against OpenCV's
findCirclesGrid on the same picture, and TransformPointCloud against NumPy and against one read-and-write
pass over the same memory."""
import numpy
import PyZemb

from goals import Goal, measures
from timing import best_interleaved

X1_MINI = "ZX1M2103A017"
PLATE = (7, 5, 12.0)  # the built-in circle-grid plate: columns, rows, spacing in mm

DETECTION = Goal("DetectCodedCircleMarker 1280x1024 / memcpy of the image", at_most=20)
ACCURACY = {calibrated: Goal(f"TestAccuracy ({'calibrated' if calibrated else 'point-map'} rays) / cv2.findCirclesGrid",
                             at_most=0.5) for calibrated in (False, True)}
TRANSFORM_NUMPY = Goal("TransformPointCloud 2048x1536, times faster than numpy", at_least=10)
TRANSFORM_PASS = Goal("TransformPointCloud 2048x1536 / one numpy read-and-write pass", at_most=1.5)


def grey_of(image):
    """An image's pixels as NumPy grey bytes."""
    pixels = numpy.asarray(image)
    return numpy.ascontiguousarray(pixels.mean(axis=2).round().astype(numpy.uint8) if pixels.ndim == 3 else pixels)


def captured_shot():
    """A capture of the built-in scene (marker board, plate, objects) by the 1280 x 1024 X1 Mini, kept
    beyond the camera: (image, point map, camera matrix, distortion), or None."""
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(X1_MINI))
    try:
        if not camera.Open() or not camera.Capture():
            return None
        _, matrix, distortion = camera.GetIntrinsicParameters()
        return camera.GetImage().Clone(), camera.GetPointMap().Clone(), matrix, distortion
    finally:
        camera.Close()
        PyZemb.X1.Destroy(camera)


@measures(DETECTION)
def marker_detection():
    """DetectCodedCircleMarker on a 1280 x 1024 capture against copying its bytes once (goal: at most 20x)."""
    if not PyZemb.SystemInit():
        print("marker detection: not measured, the library did not start")
        return
    try:
        shot = captured_shot()
        if shot is None:
            print(f"marker detection: not measured, no capture ({PyZemb.GetLastErrorMessage()})")
            return
        grey = grey_of(shot[0])
        PyZemb.ImageDestroy(shot[0])
        PyZemb.PointMapDestroy(shot[1])
        kind = PyZemb.CodedCircleMarkerType()
        found = PyZemb.DetectCodedCircleMarker(grey, kind)
        copy = numpy.empty_like(grey)
        detect, memcpy = best_interleaved([lambda: PyZemb.DetectCodedCircleMarker(grey, kind),
                                           lambda: numpy.copyto(copy, grey)], repeat=10, number=5)
        print(f"marker detection {grey.shape[1]}x{grey.shape[0]}: {len(found)} markers in {detect * 1e3:.2f} ms, "
              f"memcpy {memcpy * 1e6:.1f} us, ratio {DETECTION.record(detect / memcpy)}")
    finally:
        PyZemb.SystemShutdown()


@measures(*ACCURACY.values())
def accuracy_test():
    """TestAccuracy on the built-in plate seen by the X1 Mini, with the rays taken from the point map and
    from the camera's calibration, against OpenCV's findCirclesGrid finding the same grid in the same
    picture (when opencv-python-headless is installed). TestAccuracy also places each circle in 3-D."""
    try:
        import cv2
    except ImportError:
        print("TestAccuracy: not measured, OpenCV (opencv-python-headless) is not installed")
        return
    if not PyZemb.SystemInit():
        print(f"TestAccuracy: not measured, SystemInit failed ({PyZemb.GetLastErrorMessage()})")
        return
    try:
        shot = captured_shot()
        if shot is None:
            print(f"TestAccuracy: not measured, no capture ({PyZemb.GetLastErrorMessage()})")
            return
        image, points, matrix, distortion = shot
        columns, rows, spacing = PLATE
        grey = grey_of(image)
        found, _ = cv2.findCirclesGrid(grey, (columns, rows), flags=cv2.CALIB_CB_SYMMETRIC_GRID)
        for calibrated, goal in ACCURACY.items():
            calibration = (matrix, distortion) if calibrated else ()

            def test():
                return PyZemb.TestAccuracy(image, points, *calibration, columns, rows, spacing)
            status = test()[0]
            if status != 0 or not found:
                print(f"TestAccuracy: not measured, status {status} ({PyZemb.GetLastErrorMessage()}), "
                      f"OpenCV found the grid: {found}")
                continue
            library, opencv = best_interleaved(
                [test, lambda: cv2.findCirclesGrid(grey, (columns, rows), flags=cv2.CALIB_CB_SYMMETRIC_GRID)],
                repeat=10, number=3)
            print(f"TestAccuracy {columns}x{rows} circles ({'calibrated' if calibrated else 'point-map'} rays): "
                  f"{library * 1e3:.2f} ms, cv2.findCirclesGrid {opencv * 1e3:.2f} ms, ratio {goal.record(library / opencv)}")
        PyZemb.ImageDestroy(image)
        PyZemb.PointMapDestroy(points)
    finally:
        PyZemb.SystemShutdown()


@measures(TRANSFORM_NUMPY, TRANSFORM_PASS)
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
        library, with_numpy, one_pass = best_interleaved(
            [lambda: PyZemb.TransformPointCloud(rotation, translation, point_map),
             lambda: points @ rotation.T + translation, lambda: numpy.multiply(points, 1.0, out=points)],
            repeat=7, number=2)
        print(f"TransformPointCloud {width}x{height} ({points.nbytes / 1e6:.0f} MB): {library * 1e3:.2f} ms, "
              f"numpy {with_numpy * 1e3:.2f} ms ({TRANSFORM_NUMPY.record(with_numpy / library)} faster), "
              f"one read-and-write pass {one_pass * 1e3:.2f} ms (ratio {TRANSFORM_PASS.record(library / one_pass)})")
    finally:
        points = None  # the view ends before the map goes: a destroy is refused while one lives
        PyZemb.PointMapDestroy(point_map)


BENCHMARKS = [marker_detection, accuracy_test, transform_point_cloud]
