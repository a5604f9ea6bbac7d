"""Each device's projector: from the catalogue where it names one, the default beside the left camera
where it does not, and refused when malformed."""
import json

import numpy as np
import pytest

from camera_model import X1_MINI
from conftest import ROOT

EXAMPLE = ROOT / "examples" / "devices.json"


@pytest.fixture
def zv(zemb):
    import zemb_virtual

    yield zemb_virtual
    zemb.SystemShutdown()
    zemb_virtual.load_catalogue(None)


def test_built_in_projector_sits_beside_the_left_camera_aimed_at_its_axis(zv):
    pose = zv.projector_pose(X1_MINI)
    camera = zv.camera_pose(X1_MINI)
    np.testing.assert_allclose(pose[:3, :3] @ pose[:3, :3].T, np.eye(3), atol=1e-12)
    # A fifth of the mid working distance (450 mm) to the camera's right, aimed at its axis 450 mm out:
    # as designed, less what the factory calibration got wrong (hundredths of a millimetre and of a
    # milliradian) and what the device's warmth lengthens.
    np.testing.assert_allclose(pose[:3, 3], camera[:3, :3] @ [90, 0, 0] + camera[:3, 3], atol=0.05)
    aim = camera[:3, :3] @ [0, 0, 450] + camera[:3, 3] - pose[:3, 3]
    np.testing.assert_allclose(pose[:3, 2], aim / np.linalg.norm(aim), atol=1e-4)


def test_catalogue_projector_is_used_and_a_bad_one_refused(zv, tmp_path):
    catalogue = json.loads(EXAMPLE.read_text())
    device = next(d for d in catalogue["devices"] if "projector" in d)
    zv.load_catalogue(EXAMPLE)
    pose = zv.projector_pose(device["serial_number"])
    expected = np.array(device["pose_in_world"]) @ np.array(device["projector"]["pose_in_left"])
    np.testing.assert_allclose(pose, expected, atol=1e-12)

    device["projector"]["fov_deg"] = [70, 0]
    path = tmp_path / "devices.json"
    path.write_text(json.dumps(catalogue))
    with pytest.raises(zv.ZembVirtualError) as refused:
        zv.load_catalogue(path)
    assert "projector.fov_deg: each angle must lie between 1 and 170 degrees" in refused.value.message
