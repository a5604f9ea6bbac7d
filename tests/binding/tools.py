"""Helpers of the tool tests: image and point-map objects holding chosen handles, marker records."""
from buffers import holding
from conftest import RecordOf

IMAGE = [2, 4]
POINT_MAP = [5, 9]


def image(zemb, fake, handle=IMAGE):
    return holding(fake, "Image::Create", handle, lambda: zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(1, 1)))


def point_map(zemb, fake, handle=POINT_MAP):
    return holding(fake, "PointMap::Create", handle,
                   lambda: zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsOnly, zemb.Size(1, 1)))


def marker_type_record(n=12, r1=2.0, r2=3.0):
    """A CodedCircleMarkerType as the library reads it: int32 N, 4 bytes of padding, two float64."""
    return RecordOf("<i4xdd", n, r1, r2)
