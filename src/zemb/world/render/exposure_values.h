// The values of one exposure, in the units of the capture options: what the capture parameters hold per
// HDR exposure and for the 2-D image, what the renderer draws with, and what the virtual interface's
// exposures are read into.
#pragma once

namespace zemb {

struct ExposureValues {
    int exposure_time = 11;  // the options' exposure time units (0.1 ms)
    double gain = 0.0;       // dB
    int brightness = 240;    // the projector's, 0..255; 0 is the projector off
    int scans = 1;           // repeated scans averaged: depth noise falls as 1/sqrt(n)
};

}  // namespace zemb
