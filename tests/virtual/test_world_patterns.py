"""The pattern pictures of a measurement: lit and dark pictures as the image under and without the
projector, Gray code and phase steps that decode to a projector column rising across the image."""
import numpy as np
import pytest

import pattern_decoder
from edges import near_edges
from camera_model import X1_MINI

# What the archive of SaveEncodedImagesData says of Normal's sequence on the X1 Mini's 1280-column
# projector, the one render_patterns renders.
MINI_PATTERNS = {"code_threshold": "lit and dark", "gray_bits": 8, "period": 10, "code_step": 5, "phase_steps": 4,
                 "pictures": [{"kind": "lit"}, {"kind": "dark"}] + [{"kind": "gray", "bit": b} for b in range(7, -1, -1)]
                 + [{"kind": "phase", "step": k} for k in range(4)]}


def even(picture, reach=3, within=2):
    """Pixels whose neighbours out to `reach` pixels along rows and columns differ from them by at most
    `within` grey levels: where a blur of a few pixels leaves the light as it is."""
    padded = np.pad(picture, reach, mode="edge")
    h, w = picture.shape
    out = np.ones((h, w), dtype=bool)
    for d in range(-reach, reach + 1):
        out &= np.abs(padded[reach + d:reach + d + h, reach:reach + w] - picture) <= within
        out &= np.abs(padded[reach:reach + h, reach + d:reach + d + w] - picture) <= within
    return out


def test_lit_and_dark_pictures_are_the_image_with_and_without_the_projector(system):
    """Away from edges each pixel is the image's; a pixel straddling a depth or shadow edge is sampled by
    its area (the image by its centre), so there they differ. The light bounced between surfaces, which
    the image leaves out, is left out of the pictures too. The lens spreads the image's light (the
    pictures' fringes lose contrast instead): they agree where the light around a pixel is even."""
    import zemb_virtual as zv

    zv.set_bounce(False)
    patterns = zv.render_patterns(X1_MINI)
    zv.set_bounce(True)
    assert patterns.shape == (14, 1024, 1280)  # lit, dark, 8 Gray-code bits, 4 phase steps
    truth = zv.render(X1_MINI)
    # One lit flat surface around, not even the rim of a thin patch on it.
    smooth = ~near_edges(np.asarray(truth.depth), np.asarray(truth.image), step=1e-5)
    truth.release()
    assert smooth.mean() > 0.8
    for picture in patterns[:2]:
        smooth &= even(picture.astype(int))
    assert smooth.mean() > 0.5
    for lights, picture in [(1, patterns[0]), (0, patterns[1])]:
        render = zv.render(X1_MINI, exposure=zv.Exposure(projector_lights_image=lights))
        image = np.array(render.image).astype(int)
        differ = image != picture
        # An area sample beside an edge, or light the blur moves by a fraction of a level, may round the
        # other way.
        assert np.abs(image - picture)[smooth].max() <= 1 and differ[smooth].mean() < 0.01
        assert 0 < differ.mean() < 0.2
        render.release()


@pytest.mark.parametrize("noisy", [False, True], ids=["noise-free", "noisy"])
def test_gray_code_and_phase_decode_to_a_rising_projector_column(system, noisy):
    import zemb_virtual as zv

    pictures = zv.render_patterns(X1_MINI, noisy=noisy)[:, 200:300, 100:1200]  # the work surface and the markers
    p = pictures.astype(float)
    column = pattern_decoder.projector_column(pictures, MINI_PATTERNS)
    # Lit, and with fringes to read: light from the other surfaces may lift a bright pixel's fringes into
    # saturation.
    usable = (p[0] - p[1] > 40) & np.isfinite(column)
    step = np.diff(column, axis=1)[usable[:, 1:] & usable[:, :-1]]
    assert step.size > 50_000
    # One camera pixel is about 0.6 projector pixels, more across the step onto the marker board. The
    # Gray code of half periods leaves no pixel a period off where the phase wraps, noise or not. A pixel
    # half in a shadow decodes the columns of its lit half, which may round to its neighbour's.
    assert np.all(step > -1) and np.all(step < 3) and np.mean(step > 0) > 0.999 and np.mean(step < 1.5) > 0.995
    assert 0.3 < np.median(step) < 1.0
