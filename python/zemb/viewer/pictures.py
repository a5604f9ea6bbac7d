"""The 2-D views as RGB pictures: the camera image, maps in false colour with a scale bar beside them,
and detected markers drawn over the image. Pure NumPy and Pillow, so they can be made off the GUI."""
from __future__ import annotations

from typing import Iterable, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt
from PIL import Image, ImageDraw, ImageFont

RGB = npt.NDArray[np.uint8]

# Wider pictures are halved (repeatedly) before they are sent to the page.
DISPLAY_WIDTH = 1600
UNMEASURED = (0, 0, 0)


def _font(size: int) -> Union[ImageFont.FreeTypeFont, ImageFont.ImageFont]:
    try:
        return ImageFont.load_default(size=size)  # a scalable font where Pillow has FreeType
    except TypeError:
        return ImageFont.load_default()


def colour_scale(t: npt.NDArray[np.float64]) -> RGB:
    """Values 0..1 as colours from dark blue through cyan, green and yellow to red (a rainbow scale
    that stays readable in grey: its brightness rises to the middle)."""
    t = np.clip(t, 0.0, 1.0)
    red = np.clip(1.5 - np.abs(4.0 * t - 3.0), 0.0, 1.0)
    green = np.clip(1.5 - np.abs(4.0 * t - 2.0), 0.0, 1.0)
    blue = np.clip(1.5 - np.abs(4.0 * t - 1.0), 0.0, 1.0)
    return (255.0 * np.stack([red, green, blue], axis=-1)).astype(np.uint8)


def as_rgb(image: npt.NDArray[np.uint8]) -> RGB:
    """An image (h, w), (h, w, 1) or (h, w, 3) as RGB."""
    if image.ndim == 3 and image.shape[2] == 1:
        image = image[:, :, 0]
    return np.repeat(image[:, :, None], 3, axis=2) if image.ndim == 2 else np.ascontiguousarray(image[:, :, :3])


def display_step(width: int) -> int:
    """Every how many pixels a picture of this width is shown (1: all of them)."""
    step = 1
    while width // step > DISPLAY_WIDTH:
        step *= 2
    return step


def false_colour(values: npt.NDArray[np.float64], valid: npt.NDArray[np.bool_],
                 span: Optional[Tuple[float, float]] = None) -> Tuple[RGB, Tuple[float, float]]:
    """`values` in colour over `span` (default: the 1st to 99th percentile of the valid ones), black where
    not valid; returns the picture and the span used."""
    picture = np.zeros(values.shape + (3,), np.uint8)
    if not valid.any():
        return picture, (0.0, 0.0)
    if span is None:
        low, high = np.percentile(values[valid], [1, 99])
        span = (float(low), float(high))
    low, high = span
    t = (values[valid] - low) / max(high - low, 1e-12)
    picture[valid] = colour_scale(t)
    return picture, span


def with_scale_bar(picture: RGB, span: Tuple[float, float], unit: str, step: int = 1) -> RGB:
    """The picture (shown every `step` pixels) with a vertical colour bar to its right, labelled with the
    span's ends and middle in `unit`."""
    shown = picture[::step, ::step]
    height, width = shown.shape[:2]
    font_size = max(12, height // 40)
    bar_width, label_width = max(16, width // 40), font_size * 6
    canvas = np.full((height, width + bar_width * 2 + label_width, 3), 255, np.uint8)
    canvas[:, :width] = shown
    ramp = colour_scale(np.linspace(1.0, 0.0, height))  # high values at the top
    canvas[:, width + bar_width // 2:width + bar_width // 2 + bar_width] = ramp[:, None, :]
    image = Image.fromarray(canvas)
    draw = ImageDraw.Draw(image)
    font = _font(font_size)
    low, high = span
    x = width + bar_width * 2
    for fraction, value in ((0.0, high), (0.5, (low + high) / 2), (1.0, low)):
        y = min(max(int(fraction * height) - font_size // 2, 0), height - font_size - 2)
        draw.text((x, y), f"{value:.4g} {unit}", fill=(0, 0, 0), font=font)
    return np.asarray(image)


def draw_markers(image: RGB, markers: Iterable[Tuple[float, float, int]]) -> RGB:
    """The image with a red circle and the code beside each (x, y, code)."""
    picture = Image.fromarray(image)
    draw = ImageDraw.Draw(picture)
    radius = max(8, image.shape[1] // 80)
    font = _font(max(14, image.shape[0] // 45))
    for x, y, code in markers:
        draw.ellipse((x - radius, y - radius, x + radius, y + radius), outline=(255, 0, 0), width=3)
        draw.line((x - radius, y, x + radius, y), fill=(255, 0, 0), width=1)
        draw.line((x, y - radius, x, y + radius), fill=(255, 0, 0), width=1)
        draw.text((x + radius + 3, y - radius - 3), str(code), fill=(255, 255, 0), font=font, stroke_width=2,
                  stroke_fill=(0, 0, 0))
    return np.asarray(picture)
