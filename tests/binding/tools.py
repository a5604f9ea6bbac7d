"""Helpers of the tool tests: image and point-map objects holding chosen handles, marker records."""
import struct

from buffers import holding

IMAGE = [2, 4]
POINT_MAP = [5, 9]


def image(zemb, fake, handle=IMAGE):
    return holding(fake, "Image::Create", handle, lambda: zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(1, 1)))


def point_map(zemb, fake, handle=POINT_MAP):
    return holding(fake, "PointMap::Create", handle,
                   lambda: zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(1, 1)))


class MarkerTypeRecord:
    """Equal to the bytes of a CodedCircleMarkerType holding these fields: int32 N, 4 bytes of padding
    (whatever they hold), two float64."""

    def __init__(self, n=12, r1=2.0, r2=3.0):
        self.fields = (n, r1, r2)

    def __eq__(self, other):
        return isinstance(other, bytes) and len(other) == 24 and struct.unpack("<i4xdd", other) == self.fields

    def __repr__(self):
        return f"MarkerTypeRecord{self.fields}"


marker_type_record = MarkerTypeRecord
