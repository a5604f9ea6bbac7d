// Every class and enumeration the module binds, loaded through `constructed_caster` (constructed.h), so
// that an object whose constructor never ran reaches no binding. Each binding source sees this list
// through conventions.h before it names any of these types; the module's own NormalData is listed
// beside its definition.
#pragma once

#include <pybind11/pybind11.h>

#include "module/constructed.h"
#include "zemb/zemb.h"

// Routes the loading of each listed type through constructed_caster by specialising pybind11's
// type_caster for it. Only load is replaced; conversion from C++ to Python is inherited unchanged.
// The macro opens namespace pybind11 itself, so it must be used at global scope. The
// specialisations must be seen before anything makes pybind11 instantiate a caster for the same
// type, or the program is ill-formed.
#define PYZEMB_LOAD_CONSTRUCTED(Type)                                                                 \
    namespace pybind11 {                                                                              \
    namespace detail {                                                                                \
    template <>                                                                                       \
    class type_caster<Type> : public ::pyzemb::constructed_caster<Type> {};                           \
    }                                                                                                 \
    }

// This line makes type_caster<Zemb::Size> refuse an object without a constructed value before
// pybind11's own load sees it. Each type needs its own entry: listing X1 does not cover
// X1::CaptureOptions. A bound class left out still compiles, but falls back to pybind11's general
// caster and loses the check, while listing one type twice is a redefinition error.
PYZEMB_LOAD_CONSTRUCTED(Zemb::Size)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ROI)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ROIRange)
PYZEMB_LOAD_CONSTRUCTED(Zemb::DeviceInfo)
PYZEMB_LOAD_CONSTRUCTED(Zemb::Device)
PYZEMB_LOAD_CONSTRUCTED(Zemb::Image)
PYZEMB_LOAD_CONSTRUCTED(Zemb::DepthMap)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ConfidenceMap)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CorrespondMap)
PYZEMB_LOAD_CONSTRUCTED(Zemb::PointMap)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X1)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X1::CaptureOptions)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X1::CustomTransformOptions)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X1::CustomTransformOptions::CoordinateSelect)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X2)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X2::CaptureOptions)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X2::CustomTransformOptions)
PYZEMB_LOAD_CONSTRUCTED(Zemb::X2::CustomTransformOptions::CoordinateSelect)
PYZEMB_LOAD_CONSTRUCTED(Zemb::Compensator_FixedMarkers)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CodedCircleMarkerType)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CodedCircleMarker)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CameraID)
PYZEMB_LOAD_CONSTRUCTED(Zemb::PortType)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CameraTempSelector)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ProjectorColor)
PYZEMB_LOAD_CONSTRUCTED(Zemb::BalanceSelector)
PYZEMB_LOAD_CONSTRUCTED(Zemb::NetworkType)
PYZEMB_LOAD_CONSTRUCTED(Zemb::NetworkDevice)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ProtectiveCoverStatus)
PYZEMB_LOAD_CONSTRUCTED(Zemb::SmoothnessLevel)
PYZEMB_LOAD_CONSTRUCTED(Zemb::CaptureMode)
PYZEMB_LOAD_CONSTRUCTED(Zemb::SystemListDeviceType::Enum)
PYZEMB_LOAD_CONSTRUCTED(Zemb::PointMapUnit::Enum)
PYZEMB_LOAD_CONSTRUCTED(Zemb::ImageType::Enum)
PYZEMB_LOAD_CONSTRUCTED(Zemb::PointMapType::Enum)
