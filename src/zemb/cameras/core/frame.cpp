/*
 * Creates, shares, reissues and withdraws the image and maps of a camera sensor together with
 * their handles. The image comes last in each allocation, so a set image_ marks a finished frame
 * and a repeated call returns at once. Maps may be borrowed from another frame; own_maps_ tells
 * the two cases apart, and only the frame that made the maps withdraws or renews their handles.
 */
#include "cameras/core/frame.h"

namespace zemb {

bool Frame::allocate(const char* op, const CameraModel& sensor) {
    if (allocated()) return true;
    return allocate_maps(op, sensor) && allocate_image(op, sensor);
}

bool Frame::allocate_beside(const char* op, const CameraModel& sensor, const Frame& measured) {
    if (allocated()) return true;
    const bool same_size = measured.has_maps() && measured.points_->size.width == sensor.width &&
                           measured.points_->size.height == sensor.height;
    if (!same_size) return allocate(op, sensor);
    points_ = measured.points_;
    depth_ = measured.depth_;
    confidence_ = measured.confidence_;
    // The handle values are copied along with the pointers, so both frames hand out the same
    // handles. own_maps_ stays false, which leaves withdrawing them to `measured`. The copies
    // would not follow a later renewal there.
    points_handle_ = measured.points_handle_;
    depth_handle_ = measured.depth_handle_;
    confidence_handle_ = measured.confidence_handle_;
    return allocate_image(op, sensor);
}

bool Frame::allocate_image(const char* op, const CameraModel& sensor) {
    if (allocated()) return true;
    const auto image_type = sensor.color ? Zemb::ImageType::RGB8 : Zemb::ImageType::Mono8;
    auto image = make_image(op, image_type, Zemb::Size(sensor.width, sensor.height), Owner::Camera);
    if (!image) {
        // Coming from allocate(), the maps are already published, so their handles must be
        // withdrawn as well. Borrowed maps are merely let go.
        release();  // maps made for this frame go with it
        return false;
    }
    image_ = image;
    image_handle_ = image_store().create(std::move(image));
    return true;
}

bool Frame::allocate_maps(const char* op, const CameraModel& sensor) {
    const Zemb::Size size(sensor.width, sensor.height);
    auto points = make_point_map(op, Zemb::PointMapType::PointsNormals, size, Owner::Camera);
    auto depth = points ? make_map(op, size, 1, kNoDepth, Owner::Camera) : nullptr;
    auto confidence = depth ? make_map(op, size, 1, kNoConfidence, Owner::Camera) : nullptr;
    // Each step above runs only if the one before succeeded, so a null `confidence` stands for a
    // failure of any of the three. No member has been set yet, and maps already made are freed on
    // return.
    if (!confidence) return false;
    points_ = points;
    depth_ = depth;
    confidence_ = confidence;
    own_maps_ = true;
    points_handle_ = point_map_store().create(std::move(points));
    depth_handle_ = depth_map_store().create(std::move(depth));
    confidence_handle_ = confidence_map_store().create(std::move(confidence));
    return true;
}

void Frame::withdraw_maps() {
    point_map_store().withdraw(points_handle_);
    depth_map_store().withdraw(depth_handle_);
    confidence_map_store().withdraw(confidence_handle_);
}

void Frame::renew_map_handles() {
    // Borrowed maps are left alone, since renewing them would withdraw handles that the owning
    // frame still gives out.
    if (!own_maps_) return;
    withdraw_maps();
    points_handle_ = point_map_store().create(points_);
    depth_handle_ = depth_map_store().create(depth_);
    confidence_handle_ = confidence_map_store().create(confidence_);
}

// Can be called repeatedly: after the first call image_ is null and own_maps_ false, so no handle
// is withdrawn twice. The destructor relies on this after a failed allocation.
void Frame::release() {
    if (image_) image_store().withdraw(image_handle_);
    if (own_maps_) withdraw_maps();
    image_.reset();
    points_.reset();
    depth_.reset();
    confidence_.reset();
    own_maps_ = false;
}

}  // namespace zemb
