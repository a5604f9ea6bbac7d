"""The pattern pictures of a measurement: lit and dark pictures as the image under and without the
projector, Gray code and phase steps that decode to a projector column rising across the image."""
import numpy as np

from camera_model import X1_MINI


def test_lit_and_dark_pictures_are_the_image_with_and_without_the_projector(system):
    import zemb_virtual as zv

    patterns = zv.render_patterns(X1_MINI)
    assert patterns.shape == (12, 1024, 1280)  # lit, dark, 6 Gray-code bits, 4 phase steps
    for lights, picture in [(1, patterns[0]), (0, patterns[1])]:
        render = zv.render(X1_MINI, exposure=zv.Exposure(projector_lights_image=lights))
        np.testing.assert_array_equal(np.array(render.image), picture)
        render.release()


def test_gray_code_and_phase_decode_to_a_rising_projector_column(system):
    import zemb_virtual as zv

    p = zv.render_patterns(X1_MINI).astype(float)[:, 200:300, 100:1200]  # the work surface and the markers
    lit, dark = p[0], p[1]
    usable = lit - dark > 40
    bits = p[2:8] > (lit + dark) / 2
    gray = np.zeros(lit.shape, dtype=int)
    for bit in bits:
        gray = gray * 2 + bit
    period = gray.copy()
    shift = gray >> 1
    while shift.any():  # Gray code to binary
        period ^= shift
        shift >>= 1
    phase = np.arctan2(p[9] - p[11], p[8] - p[10]) % (2 * np.pi)
    column = 32 * (period + phase / (2 * np.pi))
    step = np.diff(column, axis=1)[usable[:, 1:] & usable[:, :-1]]
    assert step.size > 50_000
    # One camera pixel is about 0.6 projector pixels; a few steps land on a period edge.
    assert np.mean((step > 0) & (step < 2)) > 0.97
    assert 0.3 < np.median(step) < 1.0
