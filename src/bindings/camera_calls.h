// What the bindings of both camera classes do alike.
#pragma once

#include <cstring>
#include <new>
#include <tuple>

#include "zemb/records.h"

namespace pyzemb {

// A record the library fills through a reference, returned after its flag. The local record starts
// value-initialised: every preset is its type's default (a default options or transform record, a
// 0 x 0 size, a zero region range, ProtectiveCoverStatus_Unknown), and its padding bytes are zero rather
// than whatever the stack held (a copy of a preset may skip them).
template <typename Camera, typename Record>
auto record_result(bool (Camera::*member)(Record&)) {
    return [member](Camera& camera) {
        Record record;
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        new (&record) Record();  // writes the members only: the padding stays zero
        const bool ok = (camera.*member)(record);
        return std::make_tuple(ok, record);
    };
}

// Two values the library writes through two pointers (limits of a range), each starting at zero.
template <typename Camera, typename T>
auto limits(bool (Camera::*member)(T*, T*)) {
    return [member](Camera& camera) {
        T low{}, high{};
        const bool ok = (camera.*member)(&low, &high);
        return std::make_tuple(ok, low, high);
    };
}

// An in-out record call: the library works on private copies of the options and the region, and only
// the returned record shows what it made of them; neither the caller's record nor a shared default
// changes.
template <typename Camera, typename Options>
auto auto_setting(bool (Camera::*member)(Options&, const Zemb::ROI&)) {
    return [member](Camera& camera, const Options& opts, const Zemb::ROI& roi) {
        Options local = opts;
        const Zemb::ROI region = roi;
        const bool ok = (camera.*member)(local, region);
        return std::make_tuple(ok, local);
    };
}

}  // namespace pyzemb
