"""zemb: a Pythonic layer over PyZemb.

- errors as exceptions: ZembError, check();
- the library and its cameras in `with` blocks: System, open_x1, open_x2;
- captures kept as NumPy arrays: capture() -> Frame, saved to and loaded from one .npz file;
- recording: record(), also `python -m zemb record`;
- streaming: stream(), frames captured by a background thread;
- Frame.to_open3d(), to_open3d_rgbd() and open3d_intrinsics() for Open3D;
- the tools on kept frames: detect_markers() with 3-D centres, board_pose(), two_camera_transform(),
  test_accuracy();
- calibrate_hand_eye(): where a camera sits on a robot;
- library_path(): the camera library this process drives.

It uses only PyZemb's public calls, so it works with a real camera library as with the virtual one.
docs/frames.md has the details.
"""
from .cameras import open_x1, open_x2
from .errors import ZembError, check
from .frame import Frame, capture
from .frame_file import FrameFileError
from .hand_eye import HandEyeResult, calibrate_hand_eye
from .library import library_path
from .markers import CALIBRATION_BOARD, Marker, board_pose, detect_markers
from .options import options_from_dict, options_to_dict
from .recording import record
from .stream import FrameStream, stream
from .system import System, find_device, list_devices
from .tools import AccuracyReport, test_accuracy, two_camera_transform

__all__ = ["ZembError", "check", "System", "list_devices", "find_device", "open_x1", "open_x2", "capture",
           "Frame", "FrameFileError", "record", "options_to_dict", "options_from_dict",
           "library_path", "stream", "FrameStream",
           "detect_markers", "Marker", "board_pose", "CALIBRATION_BOARD", "two_camera_transform", "test_accuracy",
           "AccuracyReport", "calibrate_hand_eye", "HandEyeResult"]
