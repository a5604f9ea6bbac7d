// The frame of one camera sensor: its image, and the maps a 3-D capture measured with it (point map with
// normals, depth, confidence), allocated once for the full sensor when the camera first opens and
// overwritten by every capture. The frame's handles belong to the camera: Destroy refuses them, and they
// go stale when the camera is destroyed.
//
// Cameras of one device that measure into the same maps share them: an X2 measures with its left or
// its right camera into one point map, so a handle kept from one capture follows the next whichever
// camera measured; a camera that never measures (an X2's extra camera) has its image alone.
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
    // The image of `sensor`, and the maps of `measured` (allocated) when the sensors are of one size,
    // else maps of its own.
    bool allocate_beside(const char* op, const CameraModel& sensor, const Frame& measured);
    // The image of `sensor` alone.
    bool allocate_image(const char* op, const CameraModel& sensor);
    bool allocated() const { return image_ != nullptr; }
    bool has_maps() const { return points_ != nullptr; }
    bool shares_maps_with(const Frame& other) const { return has_maps() && points_ == other.points_; }
    // Withdraws the handles; their memory goes when the last operation using it returns.
    void release();
    // New handles for the maps of its own: the ones handed out so far name nothing any more (the memory
    // stays, and views of it stay valid). For maps that a capture fills with another meaning, such as an
    // X2's after its other camera measured.
    void renew_map_handles();

    Zemb::Image image_handle() const { return handle_of<Zemb::Image>(image_handle_); }
    Zemb::PointMap point_map_handle() const { return handle_of<Zemb::PointMap>(points_handle_); }
    Zemb::DepthMap depth_handle() const { return handle_of<Zemb::DepthMap>(depth_handle_); }
    Zemb::ConfidenceMap confidence_handle() const { return handle_of<Zemb::ConfidenceMap>(confidence_handle_); }

    ImageData& image() const { return *image_; }
    PointMapData& points() const { return *points_; }
    MapData& depth() const { return *depth_; }
    MapData& confidence() const { return *confidence_; }

private:
    bool allocate_maps(const char* op, const CameraModel& sensor);
    void withdraw_maps();

    std::shared_ptr<ImageData> image_;
    std::shared_ptr<PointMapData> points_;
    std::shared_ptr<MapData> depth_, confidence_;
    Zemb::HandleValue image_handle_, points_handle_, depth_handle_, confidence_handle_;
    bool own_maps_ = false;  // shared maps are withdrawn by the frame that made them
};

}  // namespace zemb
