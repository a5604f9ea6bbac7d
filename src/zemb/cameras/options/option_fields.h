// Capture option records described field by field, so that one piece of code checks their ranges,
// writes them as JSON and reads them back strictly, for either camera kind's record. The same rows, with
// each member's group and meaning, are exported at build time as the zemb package's
// capture_options.json (describe_options), which the Python layer, the viewer and the docs are made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zemb/records.h"

namespace zemb {

enum class FieldType { Bool, UInt16, Int32, UInt32, Float, Double, Enum, Roi };

// Where a member's range comes from: fixed, or the device's sensor limits, capture modes or colours.
enum class RangeSource { Fixed, Exposure, Gain, Gamma, CaptureModes, ProjectorColors };

struct OptionField {
    const char* name;
    std::size_t offset;
    FieldType type;
    const char* meaning;    // one line, for the docs and the viewer
    int count = 1;          // entries of a list member (the HDR lists)
    double min = 0, max = 0;  // inclusive range of numbers; unused for Bool and Roi
    RangeSource source = RangeSource::Fixed;
    const char* unit = "";  // of the range ("mm", "dB"), or ""
    // Enum: the accepted values. List: the member holding how many entries are in use (only those are
    // range-checked), or null for all.
    std::vector<std::uint32_t> values = {};
    const char* enum_name = nullptr;  // Enum: the interface's enumeration ("CaptureMode")
    const char* used_entries = nullptr;
    // The member this one may not exceed (a lower bound's upper bound), or null.
    const char* at_most = nullptr;
};

using OptionTable = std::vector<OptionField>;

// "" when every member of `record` is in its range and no lower bound exceeds its upper bound,
// otherwise the first fault, naming the member and its range ("exposure_time_3d is 0, outside 3 to
// 100", "truncate_z_min is 50, above truncate_z_max 20").
std::string check_options(const OptionTable& table, const void* record);

// Moves every member of `record` that the table refuses to the nearest value it accepts (a number into
// its range, an enumeration to its first accepted value, a lower bound down to its upper bound): how a
// record's defaults become the defaults of a device that lacks one of them (an X2 whose projector has
// only White light, where the record's default is Blue). Afterwards check_options finds no fault.
void fit_options(const OptionTable& table, void* record);

// The record's region of interest (its Roi member), all zero when it has none.
Zemb::ROI region_of(const OptionTable& table, const void* record);

nlohmann::json options_to_json(const OptionTable& table, const void* record);

// Every member of `table` as data: name, type, entries, range (numbers, or the device limit it follows)
// or accepted values, unit, default (from `defaults`, a default record) and meaning.
nlohmann::json describe_options(const OptionTable& table, const void* defaults);

// Reads every member from `value` into `record` (which it changes only when all are good). Each
// member must be present with the right type and in range, no lower bound above its upper bound, and
// nothing else may be there: "" or the fault,
// prefixed by `where` ("capture_options.gain_3d: expected a number").
std::string options_from_json(const OptionTable& table, const nlohmann::json& value, const std::string& where,
                              void* record, std::size_t record_size);

}  // namespace zemb
