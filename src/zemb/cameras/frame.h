// The frame of one camera sensor: its image, point map (with normals), depth and confidence maps,
// allocated once for the full sensor when the camera first opens and overwritten by every capture.
// The frame's handles belong to the camera: Destroy refuses them, and they go stale when the camera is
// destroyed.
#pragma once

#include <memory>

#include "images/image_data.h"
#include "maps/map_data.h"
#include "point_maps/point_map_data.h"
#include "system/device_model.h"

namespace zemb {

class Frame {
public:
    Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame() { release(); }

    // Allocates and publishes the frame for `sensor` unless it already is; false with `op`'s error set.
    bool allocate(const char* op, const CameraModel& sensor);
    bool allocated() const { return image_ != nullptr; }
    // Withdraws the handles; their memory goes when the last operation using it returns.
    void release();

    Zemb::Image image_handle() const { return handle_of<Zemb::Image>(image_handle_); }
    Zemb::PointMap point_map_handle() const { return handle_of<Zemb::PointMap>(points_handle_); }
    Zemb::DepthMap depth_handle() const { return handle_of<Zemb::DepthMap>(depth_handle_); }
    Zemb::ConfidenceMap confidence_handle() const { return handle_of<Zemb::ConfidenceMap>(confidence_handle_); }

    ImageData& image() const { return *image_; }
    PointMapData& points() const { return *points_; }
    MapData& depth() const { return *depth_; }
    MapData& confidence() const { return *confidence_; }

private:
    std::shared_ptr<ImageData> image_;
    std::shared_ptr<PointMapData> points_;
    std::shared_ptr<MapData> depth_, confidence_;
    Zemb::HandleValue image_handle_, points_handle_, depth_handle_, confidence_handle_;
};

}  // namespace zemb
