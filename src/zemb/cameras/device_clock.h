// The clock that device hardware follows (temperatures, protective cover) and the timing switch.
//
// The device clock is the system's steady clock plus an offset that tests move forward, so that a
// device can cool down or a cover finish moving without the test waiting (zemb/virtual/cameras.h).
#pragma once

namespace zemb {

// Seconds on the device clock.
double device_now();

// Moves the device clock forward.
void advance_device_clock(double seconds);

// Waits until the device clock reads `deadline`; returns at once when it already does. Follows clock
// advances made meanwhile.
void wait_for_device_clock(double deadline);

// Whether captures take the time a real camera needs (off by default).
bool real_timing();
void set_real_timing(bool enabled);

}  // namespace zemb
