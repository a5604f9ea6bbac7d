#include "cameras/hardware/cover.h"

#include <algorithm>

namespace zemb {

Zemb::ProtectiveCoverStatus CoverMotor::status(double now) const {
    if (now < arrives_) return opening_ ? Zemb::ProtectiveCoverStatus_Opening : Zemb::ProtectiveCoverStatus_Closing;
    return opening_ ? Zemb::ProtectiveCoverStatus_Open : Zemb::ProtectiveCoverStatus_Closed;
}

double CoverMotor::move(bool to_open, double now) {
    if (to_open == opening_) return std::max(arrives_, now);  // already there or on its way
    // Reversing: the way back is as long as the way already travelled.
    const double travelled = kCoverSeconds - std::max(0.0, arrives_ - now);
    opening_ = to_open;
    arrives_ = now + std::clamp(travelled, 0.0, kCoverSeconds);
    return arrives_;
}

double CoverMotor::reset(double now) {
    opening_ = false;
    arrives_ = now + kCoverSeconds;
    return arrives_;
}

}  // namespace zemb
