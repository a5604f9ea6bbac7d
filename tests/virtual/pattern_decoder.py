"""An independent decoder of the pattern pictures SaveEncodedImagesData writes: it reads the archive with
NumPy and the zip module alone, takes the code's half period and the phase of the shifts at each pixel
as the archive's description of the capture mode's sequence says (docs/virtual.md), and triangulates the camera ray with the plane of that projector column, using only the
calibration in description.json (camera intrinsics and distortion through OpenCV)."""
import copy
import json
import zipfile

import cv2
import numpy as np


def load(path):
    """(arrays by name, description) of an archive."""
    archive = np.load(path)
    description = json.loads(zipfile.ZipFile(path).read("description.json"))
    return {name: archive[name] for name in archive.files if name != "description.json"}, description


def phase_sums(pictures, patterns):
    """(c, s, shifts): the phase pictures' sums against the cosine and sine of their shifts."""
    steps = [(d["step"], k) for k, d in enumerate(patterns["pictures"]) if d["kind"] == "phase"]
    shifts = np.array([2 * np.pi * step / patterns["phase_steps"] for step, _ in steps])
    phase = np.stack([pictures[k] for _, k in steps])
    return np.tensordot(np.cos(shifts), phase, 1), np.tensordot(np.sin(shifts), phase, 1), shifts, phase


def projector_column(pictures, patterns, min_contrast=10):
    """Projector column lighting each pixel from one exposure's pictures (count, h, w), read as the
    description's `patterns` say: each code bit against its threshold (halfway between the lit and dark
    pictures, the phase pictures' mean, or its inverse picture), an XOR code's bits XOR its bit 0, then
    the Gray code counts steps of `code_step` (half a period) and the phase picks the period whose middle
    lies nearest that step's. NaN where the fringes' contrast (twice their amplitude) is below
    `min_contrast` grey levels."""
    p = pictures.astype(float)
    kinds = patterns["pictures"]
    c, s, _, phase = phase_sums(p, patterns)
    mean = phase.mean(axis=0)
    by_kind = {}
    for k, d in enumerate(kinds):
        by_kind[(d["kind"], d.get("bit"))] = p[k]
    threshold = {"lit and dark": (by_kind.get(("lit", None), 0) + by_kind.get(("dark", None), 0)) / 2,
                 "fringe mean": mean}.get(patterns["code_threshold"])
    bits = {}
    for d in kinds:
        if d["kind"] in ("gray", "gray xor"):
            bit = d["bit"]
            against = by_kind[("gray inverse", bit)] if threshold is None else threshold
            bits[bit] = (by_kind[(d["kind"], bit)] > against).astype(np.int64)
    if any(d["kind"] == "gray xor" for d in kinds):
        bits = {b: v if b == 0 else v ^ bits[0] for b, v in bits.items()}
    gray = sum(v << b for b, v in bits.items())
    step, shift = gray.copy(), gray >> 1
    while shift.any():  # Gray code to binary
        step ^= shift
        shift >>= 1
    turn = (np.arctan2(s, c) / (2 * np.pi)) % 1.0
    middle = (step + 0.5) * patterns["code_step"] / patterns["period"]
    column = patterns["period"] * (np.round(middle - turn) + turn)
    amplitude = 2 / patterns["phase_steps"] * np.hypot(c, s)
    column[2 * amplitude < min_contrast] = np.nan
    return column


def phase_variance(pictures, patterns, variance):
    """Variance (radians squared) of the phase of noise-free pictures whose values have `variance`
    (a function of a picture): the sum of each phase picture's variance times the square of the phase's
    derivative by it, (c sin shift - s cos shift) / (c^2 + s^2)."""
    c, s, shifts, phase = phase_sums(pictures.astype(float), patterns)
    r2 = c ** 2 + s ** 2
    return sum((c * np.sin(d) - s * np.cos(d)) ** 2 * variance(i) for d, i in zip(shifts, phase)) / r2 ** 2


def triangulate(column, camera, projector):
    """Camera-frame points (h, w, 3) where each pixel's ray meets the plane of its projector column."""
    h, w = camera["height"], camera["width"]
    k = np.array(camera["camera_matrix"]).reshape(3, 3)
    pixels = np.stack(np.meshgrid(np.arange(w), np.arange(h)), axis=-1).reshape(-1, 1, 2).astype(np.float64)
    rays = cv2.undistortPoints(pixels, k, np.array(camera["distortion"])).reshape(h, w, 2)
    rays = np.concatenate([rays, np.ones((h, w, 1))], axis=-1)
    to_projector = np.array(camera["camera_to_projector"]).reshape(4, 4)
    rotation, shift = to_projector[:3, :3], to_projector[:3, 3]
    # The projector-frame plane x - a z = 0, a = (column - cx) / fx, written in the camera frame.
    a = (column - projector["cx"]) / projector["fx"]
    normal = np.stack([np.ones_like(a), np.zeros_like(a), -a], axis=-1)
    t = -(normal @ shift) / np.einsum("...i,...i->...", normal @ rotation, rays)
    return rays * t[..., None]


def decode(arrays, description, camera_name, exposure=0):
    """Points of one camera of the archive, in its own frame."""
    camera = next(c for c in description["cameras"] if c["name"] == camera_name)
    column = projector_column(arrays[camera["array"]][exposure], description["patterns"])
    return triangulate(column, camera, description["projector"])


def camera_to_camera(description, source, target):
    """4 x 4 transform from camera `source`'s frame into camera `target`'s, from their projector poses."""
    pose = {c["name"]: np.array(c["camera_to_projector"]).reshape(4, 4) for c in description["cameras"]}
    return np.linalg.inv(pose[target]) @ pose[source]


def with_true_optics(description, serial):
    """The description with the device's true optics (zemb_virtual's, at its present heat) in place of
    the calibration it reports: what the pictures decode to without the calibration's errors."""
    import PyZemb
    import zemb_virtual

    truth = copy.deepcopy(description)
    matrix, projector_in_left = zemb_virtual.projector_optics(serial)
    truth["projector"] = dict(truth["projector"], fx=matrix[0, 0], fy=matrix[1, 1], cx=matrix[0, 2], cy=matrix[1, 2])
    for camera in truth["cameras"]:
        right = camera["name"] == "right"
        k, distortion = zemb_virtual.camera_optics(serial, PyZemb.CameraID_Right if right else PyZemb.CameraID_Left)
        in_left = zemb_virtual.stereo_pose(serial) if right else np.eye(4)
        camera["camera_matrix"] = k.ravel().tolist()
        camera["distortion"] = distortion.tolist()
        camera["camera_to_projector"] = (np.linalg.inv(projector_in_left) @ in_left).ravel().tolist()
    return truth
