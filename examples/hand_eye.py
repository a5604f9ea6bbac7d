"""Hand-eye calibration: where a camera sits on a robot's flange.

On the virtual library, the X1 Mini rides on a simulated robot: for ten flange poses it is moved where
the flange puts it (zemb_virtual.set_device_pose, with a camera-to-flange transform this script makes
up), captures the built-in marker board and measures the board's pose (zemb.board_pose). From the ten
pairs, zemb.calibrate_hand_eye finds the camera-to-flange transform again; the script prints how far it
is from the made-up one and the residuals, and writes out/hand_eye.png: the ten poses seen from above
(left) and from the side (right), each flange as a white square, its camera as a dot with a line along
its view, the board in grey. On a real robot, the flange poses come from the robot controller instead.
"""
import os

import numpy as np
import numpy.typing as npt

import PyZemb
import zemb
import zemb_virtual

OUT = "out"
SERIAL = "ZX1M2103A017"
BOARD_CENTRE = np.array([-80.0, 60.0, 1.0])  # the built-in board's printed face, world mm
POSES = 10
Array = npt.NDArray[np.float64]


def rotation(axis: list[float], degrees: float) -> Array:
    """The rotation by `degrees` about `axis` (Rodrigues)."""
    k = np.asarray(axis, dtype=np.float64) / np.linalg.norm(axis)
    skew = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    angle = np.radians(degrees)
    turn: Array = np.eye(3) + np.sin(angle) * skew + (1 - np.cos(angle)) * skew @ skew
    return turn


def pose(turn: Array, translation: list[float]) -> Array:
    matrix = np.eye(4)
    matrix[:3, :3], matrix[:3, 3] = turn, translation
    return matrix


# The camera on the flange (camera frame to flange frame): what the calibration has to find.
CAMERA_IN_FLANGE = pose(rotation([0.3, -0.2, 1.0], 9.0), [35.0, -20.0, 110.0])


def looking_at(eye: Array, target: Array, roll_degrees: float) -> Array:
    """A camera pose at `eye` (world mm) looking at `target`, turned by `roll` about its view: camera x
    right, y down, z along the view."""
    forward = (target - eye) / np.linalg.norm(target - eye)
    right = np.cross(forward, [0.0, 1.0, 0.0])
    right /= np.linalg.norm(right)
    down = np.cross(forward, right)
    return pose(np.column_stack([right, down, forward]) @ rotation([0, 0, 1], roll_degrees), list(eye))


def camera_poses() -> list[Array]:
    """Ten views of the board from 400 to 460 mm, tilted up to 25 degrees from straight above it."""
    views = []
    for i in range(POSES):
        tilt, azimuth = np.radians(5 + 20 * (i % 4) / 3), np.radians(360 * i / POSES)
        distance = 400 + 60 * (i % 3) / 2
        direction = np.array([np.sin(tilt) * np.cos(azimuth), np.sin(tilt) * np.sin(azimuth), np.cos(tilt)])
        views.append(looking_at(BOARD_CENTRE + distance * direction, BOARD_CENTRE, 20 * np.sin(2 * i)))
    return views


def main() -> None:
    os.makedirs(OUT, exist_ok=True)
    flanges = [view @ np.linalg.inv(CAMERA_IN_FLANGE) for view in camera_poses()]
    boards = []
    with zemb.System(), zemb.open_x1(SERIAL) as camera:
        try:
            for flange in flanges:
                zemb_virtual.set_device_pose(SERIAL, flange @ CAMERA_IN_FLANGE)  # where the robot put it
                boards.append(zemb.board_pose(zemb.capture(camera)))
        finally:
            zemb_virtual.set_device_pose(SERIAL, None)
    result = zemb.calibrate_hand_eye(flanges, boards, eye_in_hand=True)
    error = result.transform[:3, :3].T @ CAMERA_IN_FLANGE[:3, :3]
    degrees = np.degrees(np.arccos(np.clip((np.trace(error) - 1) / 2, -1, 1)))
    millimetres = np.linalg.norm(result.transform[:3, 3] - CAMERA_IN_FLANGE[:3, 3])
    print(f"camera on the flange found within {degrees:.4f} degrees and {millimetres:.4f} mm of the truth")
    print(f"residuals over {POSES} poses: up to {result.rotation_residuals.max():.4f} degrees and "
          f"{result.translation_residuals.max():.4f} mm")
    save_picture(poses_picture(flanges, result.transform), os.path.join(OUT, "hand_eye.png"))
    print("wrote", os.path.join(OUT, "hand_eye.png"))


def poses_picture(flanges: list[Array], camera_in_flange: Array) -> npt.NDArray[np.uint8]:
    """Two 480 x 480 views of the world, from above (x right, y up) and from the side (x right, z up)."""
    size, scale = 480, 0.65  # pixels, pixels per mm
    picture = np.zeros((size, 2 * size, 3), dtype=np.uint8)
    centre = BOARD_CENTRE + [0, 0, 300]

    def pixel(point: Array, panel: int) -> tuple[float, float]:
        across, up = (point[0], point[1]) if panel == 0 else (point[0], point[2])
        middle_up = centre[1] if panel == 0 else centre[2]
        return size * panel + size / 2 + scale * (across - centre[0]), size / 2 - scale * (up - middle_up)

    def line(start: Array, end: Array, colour: tuple[int, int, int], panel: int) -> None:
        (x0, y0), (x1, y1) = pixel(start, panel), pixel(end, panel)
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        xs = np.linspace(x0, x1, steps).round().astype(int)
        ys = np.linspace(y0, y1, steps).round().astype(int)
        inside = (xs >= size * panel) & (xs < size * (panel + 1)) & (ys >= 0) & (ys < size)
        picture[ys[inside], xs[inside]] = colour

    def square(point: Array, half: int, colour: tuple[int, int, int], panel: int) -> None:
        x, y = (int(round(v)) for v in pixel(point, panel))
        rows = slice(max(y - half, 0), max(min(y + half + 1, size), 0))
        columns = slice(max(x - half, size * panel), max(min(x + half + 1, size * (panel + 1)), size * panel))
        picture[rows, columns] = colour

    corners = [BOARD_CENTRE + [sx * 64, sy * 48, 0] for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    for panel in (0, 1):
        for a, b in zip(corners, corners[1:] + corners[:1]):
            line(a, b, (150, 150, 150), panel)
        for flange in flanges:
            camera = flange @ camera_in_flange
            line(flange[:3, 3], camera[:3, 3], (255, 200, 0), panel)  # the hand-eye offset
            line(camera[:3, 3], camera[:3, 3] + 120 * camera[:3, 2], (0, 160, 255), panel)  # the view
            square(flange[:3, 3], 3, (255, 255, 255), panel)
            square(camera[:3, 3], 2, (255, 80, 80), panel)
    return picture


def save_picture(pixels: npt.NDArray[np.uint8], path: str) -> None:
    """Writes an (h, w, 3) RGB array as a PNG through a library image."""
    height, width = pixels.shape[:2]
    image = PyZemb.ImageCreate(PyZemb.ImageTypeEnum.RGB8, PyZemb.Size(width, height))
    np.asarray(image)[...] = pixels
    zemb.check(image.SaveImage(path))
    PyZemb.ImageDestroy(image)


if __name__ == "__main__":
    main()
