"""Where a depth map has edges: pixels whose 3 x 3 neighbourhood reaches two surfaces or nothing. A camera
pixel there straddles both and measures a blend (or nothing); everywhere else it sees one surface."""
import numpy as np


def neighbourhood(values, reduce):
    """`reduce` (np.minimum or np.maximum) over each pixel's 3 x 3 neighbourhood, edges repeated."""
    padded = np.pad(values, 1, mode="edge")
    h, w = values.shape
    out = values.copy()
    for dv in range(3):
        for du in range(3):
            out = reduce(out, padded[dv:dv + h, du:du + w])
    return out


def near_edges(depth, image=None, step=0.0005):
    """Pixels (h, w) whose neighbourhood in `depth` (0 or NaN where nothing) spans more than `step` of
    its depth, or reaches a pixel without depth; with the noise-free `image`, also those whose
    neighbourhood reaches into a shadow (a third darker or more)."""
    d = np.where(np.isfinite(depth) & (depth > 0), depth, 0.0)
    low, high = neighbourhood(d, np.minimum), neighbourhood(d, np.maximum)
    edges = (low <= 0) | (high - low > step * np.maximum(low, 1e-9))
    if image is not None:
        grey = image.astype(float) if image.ndim == 2 else image.astype(float).mean(axis=2)
        edges |= neighbourhood(grey, np.minimum) < neighbourhood(grey, np.maximum) * 2 / 3
    return edges
