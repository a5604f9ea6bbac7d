"""SystemShutdown releases every resource the library holds."""


def test_shutdown_releases_devices_images_and_point_maps(zemb):
    assert zemb.SystemInit()
    status, devices = zemb.SystemListDevices(zemb.All)
    image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(8, 4))
    points = zemb.PointMapCreate(zemb.PointMapTypeEnum.PointsNormals, zemb.Size(8, 4))
    assert status == 0 and devices and image.IsValid() and points.IsValid()

    zemb.SystemShutdown()
    assert not any(device.IsValid() for device in devices)
    assert not image.IsValid() and not points.IsValid()
    assert zemb.Image.Clone(image).IsValid() is False and zemb.GetLastError() < 0

    # The library starts again from nothing.
    assert zemb.SystemInit()
    fresh = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(8, 4))
    assert fresh.IsValid() and not image.IsValid()
    zemb.SystemShutdown()
