// A camera's settings beyond its capture options (colour balance, custom transformation) and the range
// checks of its regions of interest and option records.
#include <cmath>
#include <string>

#include "cameras/core/camera_core.h"
#include "cameras/core/roi_rules.h"
#include "core/errors.h"
#include "core/quoted.h"

namespace zemb {

// --- colour balance -----------------------------------------------------------------------------------

namespace {

// The balance channel's index, or -1 with the error set: a mono sensor has no channels.
int balance_channel(const char* op, const CameraCore& camera, Zemb::BalanceSelector channel) {
    // The sensor is tested before the selector, so a mono camera answers NotSupported even when
    // the selector is bad too.
    if (!camera.sensor.color) {
        fail(Zemb::Error_NotSupported, op,
             std::string("the ") + camera_name(camera.camera_id) + " of " + quoted_text(camera.device->name) +
                 " is a mono sensor: it has no colour balance");
        return -1;
    }
    if (channel < Zemb::BalanceSelector_Red || channel > Zemb::BalanceSelector_Blue) {
        fail(Zemb::Error_InvalidArgument, op,
             "balance selector " + std::to_string(unsigned(channel)) + " is not Red (1), Green (2) or Blue (3)");
        return -1;
    }
    // Selectors count from 1 and balance_ from 0: Red (1) gives 0 and Blue (3) gives 2. This
    // leaves -1 free to mean failure.
    return int(channel) - 1;
}

}  // namespace

bool CameraCore::set_balance(const char* op, Zemb::BalanceSelector channel, float ratio) {
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    // The range test is negated as a whole so that NaN is refused: both comparisons are false for
    // it, whereas testing for "below or above" would let it through. Both limits themselves are
    // accepted.
    if (!(ratio >= kBalanceMin && ratio <= kBalanceMax))
        return fail(Zemb::Error_InvalidArgument, op,
                    "balance ratio " + std::to_string(ratio) + " is outside " + std::to_string(kBalanceMin) + " to " +
                        std::to_string(kBalanceMax));
    balance_[c] = ratio;
    return true;
}

bool CameraCore::balance(const char* op, Zemb::BalanceSelector channel, float* ratio) {
    const int c = balance_channel(op, *this, channel);
    if (c < 0) return false;
    if (!ratio) return fail(Zemb::Error_InvalidArgument, op, "no place given for the ratio");
    *ratio = balance_[c];
    return true;
}

bool CameraCore::balance_range(const char* op, Zemb::BalanceSelector channel, float* low, float* high) {
    // The range is the same for each channel, but the channel is still checked, so a mono sensor
    // or a bad selector fails here as it does in balance().
    if (balance_channel(op, *this, channel) < 0) return false;
    if (!low || !high) return fail(Zemb::Error_InvalidArgument, op, "no place given for the range");
    *low = kBalanceMin;
    *high = kBalanceMax;
    return true;
}

// --- custom transformation ---------------------------------------------------------------------------

std::string CameraCore::transform_fault(const CustomTransform& transform) const {
    // Valid selectors run from 0 to count - 1. An X2 has 5 frames, so 4 passes this test and 5 is
    // refused as outside 0 to 4.
    if (transform.coordinate >= frames_.count)
        return "coordinate_select " + std::to_string(transform.coordinate) + " is outside 0 to " +
               std::to_string(frames_.count - 1);
    // This hook is optional: an X2 supplies one, while an X1 gives only its frame count, so it has
    // to be tested before it is called.
    if (frames_.missing) {
        const std::string missing = frames_.missing(*device, transform.coordinate);
        if (!missing.empty()) return missing;
    }
    for (double v : transform.matrix)
        if (!std::isfinite(v)) return "the matrix holds a value that is not finite";
    const double* m = transform.matrix.data();
    // The matrix is stored row by row, which puts the last row at 12 to 15. The comparison is
    // exact: 0.999999 in the corner is refused, not rounded.
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) return "the matrix's last row is not 0 0 0 1";
    return "";
}

bool CameraCore::set_transform(const char* op, const CustomTransform& transform) {
    const std::string fault = transform_fault(transform);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "custom transformation: " + fault);
    // Stored only after the checks, so a refused transformation leaves the previous one in force.
    transform_ = transform;
    return true;
}

// --- regions of interest ------------------------------------------------------------------------------

bool CameraCore::check_roi(const char* op, const Zemb::ROI& roi) const {
    const std::string fault = roi_fault(roi, sensor.width, sensor.height);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "region of interest: " + fault);
    return true;
}

bool CameraCore::check_options(const char* op, const OptionTable& table, const void* record) const {
    // The `zemb::` is needed: inside this member the plain name would find the member itself,
    // which takes other arguments. The table's check runs first, and the region is then measured
    // against the sensor's size.
    const std::string fault = zemb::check_options(table, record);
    if (!fault.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option " + fault);
    const std::string region = roi_fault(region_of(table, record), sensor.width, sensor.height);
    if (!region.empty()) return fail(Zemb::Error_InvalidArgument, op, "capture option roi: " + region);
    return true;
}

}  // namespace zemb
