/*
 * Creates a sensor's four capture buffers and publishes them through the handle stores, with the
 * frame and the stores sharing ownership. release() undoes both halves, and allocated() tells the
 * two states apart by the image pointer alone.
 */
#include "cameras/frame.h"

namespace zemb {

bool Frame::allocate(const char* op, const CameraModel& sensor) {
    if (allocated()) return true;
    const Zemb::Size size(sensor.width, sensor.height);
    const auto image_type = sensor.color ? Zemb::ImageType::RGB8 : Zemb::ImageType::Mono8;
    // Each buffer is made only if the one before succeeded, so a null `confidence` stands for a
    // failure anywhere in the chain.
    auto image = make_image(op, image_type, size, Owner::Camera);
    auto points = image ? make_point_map(op, Zemb::PointMapType::PointsNormals, size, Owner::Camera) : nullptr;
    auto depth = points ? make_map(op, size, 1, kNoDepth, Owner::Camera) : nullptr;
    auto confidence = depth ? make_map(op, size, 1, kNoConfidence, Owner::Camera) : nullptr;
    if (!confidence) return false;
    // Members are set only once all four exist, so a failed call leaves the frame unallocated and
    // can be repeated.
    image_ = image;
    points_ = points;
    depth_ = depth;
    confidence_ = confidence;
    image_handle_ = image_store().create(std::move(image));
    points_handle_ = point_map_store().create(std::move(points));
    depth_handle_ = depth_map_store().create(std::move(depth));
    confidence_handle_ = confidence_map_store().create(std::move(confidence));
    return true;
}

void Frame::release() {
    // Makes a second call harmless, such as the destructor's after an explicit release.
    if (!allocated()) return;
    image_store().withdraw(image_handle_);
    point_map_store().withdraw(points_handle_);
    depth_map_store().withdraw(depth_handle_);
    confidence_map_store().withdraw(confidence_handle_);
    image_.reset();
    points_.reset();
    depth_.reset();
    confidence_.reset();
}

}  // namespace zemb
