// The clock that device hardware follows (temperatures, protective cover) and the timing switch.
//
// The device clock has two modes (zemb/virtual/cameras.h):
// - following the system's steady clock plus an offset that tests move forward, so that a device can
//   cool down or a cover finish moving without the test waiting: at start, and whenever real timing
//   is on;
// - simulated, once a noise seed has been set and while real timing is off: it stands still but for
//   captures (each moves it by the time the capture takes on real hardware), explicit advances, and
//   the calls that wait for it, which move it to the moment they wait for. A seeded run then does not
//   depend on how fast the machine computes, and gives the same captures every time.
// Switching modes keeps the reading continuous.
#pragma once

namespace zemb {

// Seconds on the device clock.
double device_now();

// Moves the device clock forward.
void advance_device_clock(double seconds);

// Waits until the device clock reads `deadline`; returns at once when it already does. Follows clock
// advances made meanwhile. On the simulated clock, moves it to `deadline` instead of waiting.
void wait_for_device_clock(double deadline);

// A capture that began at `started` and takes `seconds` on real hardware: with real timing it returns
// when they have passed, on the simulated clock it moves the clock by them, and otherwise it returns at
// once (the steady clock has moved by the time the computation took).
void let_capture_time_pass(double started, double seconds);

// Whether captures take the time a real camera needs (off by default).
bool real_timing();
void set_real_timing(bool enabled);

// Called when a noise seed is set: from then on the clock is simulated while real timing is off.
void simulate_device_clock();

}  // namespace zemb
