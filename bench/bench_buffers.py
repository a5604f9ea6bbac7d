"""Zero-copy export of point maps to NumPy."""
import numpy
import PyZemb
import zemb_bench_baseline

from goals import Goal, measures
from timing import best_interleaved

ZERO_COPY = Goal("numpy.asarray of a 4096x3000 point map / of a 640x480 one (zero copy)", at_most=1.5)
COUNTED = Goal("numpy.asarray of a point map / of a plain pybind11 buffer (views counted)", at_most=1.2)

SIZES = [(640, 480), (4096, 3000)]


@measures(ZERO_COPY, COUNTED)
def point_map_export():
    """numpy.asarray of a small and a large point map (a view: the same cost) against numpy.array (a copy)."""
    maps = [PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsOnly, PyZemb.Size(w, h)) for w, h in SIZES]
    try:
        for (w, h), pm in zip(SIZES, maps):
            if numpy.asarray(pm).shape != (h, w, 3):
                print(f"point map export: not measured, PointMapCreate gave no {w}x{h} point map "
                      f"({PyZemb.GetLastErrorMessage()})")
                return
        views = best_interleaved([lambda pm=pm: numpy.asarray(pm) for pm in maps], number=20_000)
        copies = best_interleaved([lambda pm=pm: numpy.array(pm) for pm in maps], number=2, repeat=3)
        for (w, h), view, copy in zip(SIZES, views, copies):
            print(f"point map {w}x{h} ({w * h * 24 / 1e6:.0f} MB): numpy.asarray {view * 1e6:.2f} us, "
                  f"numpy.array (copy) {copy * 1e3:.2f} ms, copy/view ratio {copy / view:.0f}")
        print(f"numpy.asarray large/small ratio {ZERO_COPY.record(views[1] / views[0])}, "
              f"numpy.array large/small ratio {copies[1] / copies[0]:.0f}")
        # The same export from a plain pybind11 buffer: no library call, no view counting.
        plain = [zemb_bench_baseline.PlainPoints(w, h) for w, h in SIZES]
        turns = best_interleaved([lambda view=view: numpy.asarray(view) for pair in zip(maps, plain) for view in pair],
                                 number=20_000)
        ratios = []
        for (w, h), view, plain_view in zip(SIZES, turns[0::2], turns[1::2]):
            ratios.append(view / plain_view)
            print(f"point map {w}x{h}: numpy.asarray {view * 1e6:.2f} us against {plain_view * 1e6:.2f} us for a plain "
                  f"pybind11 buffer of the same shape, ratio {ratios[-1]:.2f}")
        print(f"numpy.asarray of a point map against a plain buffer, the larger ratio {COUNTED.record(max(ratios))}")
    finally:
        for pm in maps:
            PyZemb.PointMapDestroy(pm)


BENCHMARKS = [point_map_export]
