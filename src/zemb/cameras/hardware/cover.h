// The protective cover in front of a projector: a motor that takes kCoverSeconds to open or close.
//
// The state follows the device clock: a movement started at t is Opening (Closing) until
// t + kCoverSeconds and Open (Closed) from then on. A cover starts in the state the device catalogue
// gives (closed unless it says open). Reversing a moving cover
// starts the opposite movement from where it is, so it takes as long as the cover has already moved.
#pragma once

#include "zemb/types.h"

namespace zemb {

constexpr double kCoverSeconds = 1.0;

class CoverMotor {
public:
    explicit CoverMotor(bool open) : opening_(open) {}
    Zemb::ProtectiveCoverStatus status(double now) const;
    // Starts moving towards open (closed); returns the device clock time at which it gets there.
    double open(double now) { return move(true, now); }
    double close(double now) { return move(false, now); }
    // Back to a known state: driven fully closed from wherever it is, taking the full movement time.
    double reset(double now);

private:
    double move(bool to_open, double now);

    bool opening_ = false;  // direction of the last movement (false: closing)
    double arrives_ = 0.0;  // device clock time the last movement ends
};

}  // namespace zemb
