/*
 * Checks, repairs and converts option records that are known only as raw bytes plus a table of
 * OptionField entries giving each member's type, offset, count and limits. Numeric members pass
 * through doubles in number_at and store_number, so one set of rules, entry_fault and order_fault,
 * serves them all. check_options reports the first fault, fit_options moves values until they fit,
 * and options_from_json applies the same rules to a staged copy. Regions bypass the number path
 * and are copied whole.
 */
#include "cameras/options/option_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "zemb/records.h"

namespace zemb {
namespace {

using nlohmann::json;

// The distance in bytes between two entries of a member. The default covers Int32, UInt32, Float
// and Enum, so an enum must occupy 4 bytes in the record.
std::size_t entry_size(FieldType type) {
    switch (type) {
        case FieldType::Bool: return 1;
        case FieldType::UInt16: return 2;
        case FieldType::Double: return 8;
        case FieldType::Roi: return sizeof(Zemb::ROI);
        default: return 4;
    }
}

// Entry `i` of a number member as a double (bools as 0/1).
double number_at(const OptionField& f, const void* record, int i) {
    // For a UInt16 member at offset 8, entry 3 is at byte 8 + 3 * 2 = 14. The values are copied
    // out with memcpy because a byte pointer promises neither type nor alignment, and a double
    // holds every 32-bit integer exactly.
    const unsigned char* at = static_cast<const unsigned char*>(record) + f.offset + i * entry_size(f.type);
    switch (f.type) {
        case FieldType::Bool: return *at != 0;
        case FieldType::UInt16: { std::uint16_t v; std::memcpy(&v, at, 2); return v; }
        case FieldType::Int32: { std::int32_t v; std::memcpy(&v, at, 4); return v; }
        case FieldType::UInt32:
        case FieldType::Enum: { std::uint32_t v; std::memcpy(&v, at, 4); return v; }
        case FieldType::Float: { float v; std::memcpy(&v, at, 4); return v; }
        case FieldType::Double: { double v; std::memcpy(&v, at, 8); return v; }
        case FieldType::Roi: break;
    }
    return 0;
}

// The reverse of number_at. Converting a double that does not fit the target integer is undefined
// in C++, so a caller must check or clamp `value` first, as fit_options and options_from_json do
// through the field's limits.
void store_number(const OptionField& f, void* record, int i, double value) {
    unsigned char* at = static_cast<unsigned char*>(record) + f.offset + i * entry_size(f.type);
    switch (f.type) {
        case FieldType::Bool: *at = value != 0; break;
        case FieldType::UInt16: { std::uint16_t v = static_cast<std::uint16_t>(value); std::memcpy(at, &v, 2); break; }
        case FieldType::Int32: { std::int32_t v = static_cast<std::int32_t>(value); std::memcpy(at, &v, 4); break; }
        case FieldType::UInt32:
        case FieldType::Enum: { std::uint32_t v = static_cast<std::uint32_t>(value); std::memcpy(at, &v, 4); break; }
        case FieldType::Float: { float v = static_cast<float>(value); std::memcpy(at, &v, 4); break; }
        case FieldType::Double: std::memcpy(at, &value, 8); break;
        case FieldType::Roi: break;
    }
}

// Names are compared exactly, case included. The pointer returned points into `table` and is valid
// no longer than it; null means no such member.
const OptionField* find_field(const OptionTable& table, const char* name) {
    for (const OptionField& f : table)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

// How many entries of a list count, read from the member that `used_entries` names. With a count
// of 10, a counter of 3 gives 3 and a counter of 12 gives 10: the clamp keeps a bad counter from
// sending the caller past the list. A counter name absent from the table means all entries are
// used.
int entries_in_use(const OptionTable& table, const OptionField& f, const void* record) {
    if (!f.used_entries) return f.count;
    const OptionField* counter = find_field(table, f.used_entries);
    const double used = counter ? number_at(*counter, record, 0) : f.count;
    return static_cast<int>(std::clamp(used, 0.0, double(f.count)));
}

// Ten significant digits print the largest uint32, 4294967295, in full; the stream's default of
// six would give 4.29497e+09.
std::string shown(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

std::string member_name(const OptionField& f, int i) {
    return f.count > 1 ? std::string(f.name) + "[" + std::to_string(i) + "]" : std::string(f.name);
}

// Returns "" for an accepted value, else a text naming the member, the value and what is allowed.
std::string entry_fault(const OptionField& f, int i, double value) {
    const std::string name = member_name(f, i);
    if (f.type == FieldType::Enum) {
        std::string allowed;
        for (std::uint32_t v : f.values) allowed += (allowed.empty() ? "" : ", ") + std::to_string(v);
        // The range test must come before the cast, since converting a negative or too large
        // double to uint32 is undefined.
        const bool ok = value >= 0 && value <= 4294967295.0 &&
                        std::find(f.values.begin(), f.values.end(), std::uint32_t(value)) != f.values.end();
        return ok ? "" : name + " is " + shown(value) + ", not one of " + allowed;
    }
    // Written as a test for what is accepted: NaN fails both comparisons and so is reported as
    // outside. Both limits are themselves allowed.
    if (f.type == FieldType::Bool || (value >= f.min && value <= f.max)) return "";
    return name + " is " + shown(value) + ", outside " + shown(f.min) + " to " + shown(f.max);
}

// The first lower bound above its upper bound, or "".
std::string order_fault(const OptionTable& table, const void* record) {
    for (const OptionField& f : table) {
        const OptionField* upper = f.at_most ? find_field(table, f.at_most) : nullptr;
        if (!upper) continue;
        // Only entry 0 of each member is compared, and equal bounds pass.
        const double low = number_at(f, record, 0), high = number_at(*upper, record, 0);
        if (low > high) return std::string(f.name) + " is " + shown(low) + ", above " + upper->name + " " + shown(high);
    }
    return "";
}

}  // namespace

// Stops at the first fault in table order, and compares bounds with each other only once every
// value is within its own limits. Entries past the used count are not looked at, unlike in
// options_from_json.
std::string check_options(const OptionTable& table, const void* record) {
    for (const OptionField& f : table) {
        if (f.type == FieldType::Roi) continue;  // regions follow the sensor's own rules (roi_rules.h)
        const int used = entries_in_use(table, f, record);
        for (int i = 0; i < used; ++i) {
            const std::string fault = entry_fault(f, i, number_at(f, record, i));
            if (!fault.empty()) return fault;
        }
    }
    return order_fault(table, record);
}

void fit_options(const OptionTable& table, void* record) {
    for (const OptionField& f : table) {
        if (f.type == FieldType::Roi || f.type == FieldType::Bool) continue;
        // Goes through all entries, used or not, because options_from_json refuses a bad value
        // even in an unused one.
        for (int i = 0; i < f.count; ++i) {
            const double value = number_at(f, record, i);
            if (entry_fault(f, i, value).empty()) continue;
            if (f.type == FieldType::Enum) {
                // An unlisted enum value becomes the first one listed, not the nearest, so the
                // order of `values` decides the fallback.
                if (!f.values.empty()) store_number(f, record, i, f.values.front());
            } else {
                // With limits 1 to 100, a value of 250 becomes 100.
                store_number(f, record, i, std::clamp(value, f.min, f.max));
            }
        }
    }
    // A lower bound above its upper bound after the moves comes down to it.
    for (const OptionField& f : table) {
        // Has to follow the first loop, since a clamp can itself make the bounds cross. Take a
        // lower bound of 50, allowed up to 100, and an upper bound of 60, allowed up to 40: the
        // first loop moves 60 to 40 and leaves 50, then this one brings 50 down to 40.
        const OptionField* upper = f.at_most ? find_field(table, f.at_most) : nullptr;
        if (upper && number_at(f, record, 0) > number_at(*upper, record, 0))
            store_number(f, record, 0, number_at(*upper, record, 0));
    }
}

// Counts on a table having at most one region, as a later one would overwrite an earlier one.
// Without any, the default-constructed ROI is returned.
Zemb::ROI region_of(const OptionTable& table, const void* record) {
    Zemb::ROI roi;
    for (const OptionField& f : table)
        if (f.type == FieldType::Roi) std::memcpy(&roi, static_cast<const unsigned char*>(record) + f.offset, sizeof roi);
    return roi;
}

json options_to_json(const OptionTable& table, const void* record) {
    json out = json::object();
    for (const OptionField& f : table) {
        json entries = json::array();
        if (f.type == FieldType::Roi) {
            const Zemb::ROI roi = region_of(table, record);
            out[f.name] = json::array({roi.x, roi.y, roi.width, roi.height});
            continue;
        }
        // Writes unused entries too, because options_from_json requires exactly `count` of them.
        for (int i = 0; i < f.count; ++i) {
            const double v = number_at(f, record, i);
            // number_at made everything a double, so the JSON kind is restored here. The reader
            // insists on it: it refuses 1 for a bool and 5.0 for an integer. int64 has room for
            // every uint32.
            if (f.type == FieldType::Bool) entries.push_back(v != 0);
            else if (f.type == FieldType::Float || f.type == FieldType::Double) entries.push_back(v);
            else entries.push_back(static_cast<std::int64_t>(v));
        }
        // A single value is written bare and not as a list of one, which is the form the reader
        // expects.
        out[f.name] = f.count > 1 ? entries : entries[0];
    }
    return out;
}

namespace {

const char* type_name(FieldType type) {
    switch (type) {
        case FieldType::Bool: return "bool";
        case FieldType::UInt16: return "uint16";
        case FieldType::Int32: return "int32";
        case FieldType::UInt32: return "uint32";
        case FieldType::Float: return "float";
        case FieldType::Double: return "double";
        case FieldType::Enum: return "enum";
        case FieldType::Roi: return "roi";
    }
    return "";
}

const char* source_name(RangeSource source) {
    switch (source) {
        case RangeSource::Fixed: return "fixed";
        case RangeSource::Exposure: return "exposure";
        case RangeSource::Gain: return "gain";
        case RangeSource::Gamma: return "gamma";
        case RangeSource::CaptureModes: return "capture_modes";
        case RangeSource::ProjectorColors: return "projector_colors";
    }
    return "";
}

}  // namespace

// Describes the table itself as JSON, one object per member in table order. The defaults come from
// options_to_json, so they have the same shape as in a saved record.
json describe_options(const OptionTable& table, const void* defaults) {
    const json values = options_to_json(table, defaults);
    json out = json::array();
    for (const OptionField& f : table) {
        json d = {{"name", f.name}, {"type", type_name(f.type)}, {"entries", f.count}, {"default", values[f.name]},
                  {"range_from", source_name(f.source)}, {"unit", f.unit}, {"meaning", f.meaning}};
        // Limits appear only where they mean something: a list of values for enums, min and max
        // for other numbers, and neither for bools and regions.
        if (f.type == FieldType::Enum) {
            d["enum"] = f.enum_name;
            d["values"] = f.values;
        } else if (f.type != FieldType::Bool && f.type != FieldType::Roi) {
            d["min"] = f.min;
            d["max"] = f.max;
        }
        if (f.used_entries) d["entries_in_use"] = f.used_entries;
        if (f.at_most) d["at_most"] = f.at_most;
        out.push_back(d);
    }
    return out;
}

// Returns "" on success, else a fault that starts with the path, such as `where`.name[2]. Every
// member must be present and no others may be. On any fault `record` is left untouched.
std::string options_from_json(const OptionTable& table, const json& value, const std::string& where,
                              void* record, std::size_t record_size) {
    if (!value.is_object()) return where + ": expected an object";
    // Starts from the present record, so that bytes no field describes survive the copy back at
    // the end.
    std::vector<unsigned char> staged(static_cast<unsigned char*>(record),
                                      static_cast<unsigned char*>(record) + record_size);
    // Comes before the search for missing members, so a misspelt key is reported under the name
    // the file uses.
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!find_field(table, it.key().c_str())) return where + "." + it.key() + ": unknown field";
    for (const OptionField& f : table) {
        const std::string path = where + "." + f.name;
        if (!value.contains(f.name)) return path + ": missing";
        const json& v = value[f.name];
        if (f.type == FieldType::Roi) {
            if (!v.is_array() || v.size() != 4 || !std::all_of(v.begin(), v.end(), [](const json& e) {
                    return e.is_number_integer() && e.get<std::int64_t>() >= INT32_MIN && e.get<std::int64_t>() <= INT32_MAX;
                }))
                return path + ": expected a list of 4 integers (x, y, width, height)";
            const Zemb::ROI roi(v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>());
            std::memcpy(staged.data() + f.offset, &roi, sizeof roi);
            continue;
        }
        // Wraps a single value so that one loop serves both forms. A list given for a single
        // member becomes an entry that is itself a list, and is refused by the kind check below.
        const json entries = f.count > 1 ? v : json::array({v});
        if (!entries.is_array() || int(entries.size()) != f.count)
            return path + ": expected a list of " + std::to_string(f.count) + " entries";
        for (int i = 0; i < f.count; ++i) {
            const json& e = entries[i];
            // A whole number is accepted for a float or double member, but 2.0 is refused for an
            // integer one.
            const bool fits = f.type == FieldType::Bool ? e.is_boolean()
                              : (f.type == FieldType::Float || f.type == FieldType::Double) ? e.is_number()
                                                                                           : e.is_number_integer();
            if (!fits) {
                const char* wanted = f.type == FieldType::Bool ? "true or false"
                                     : (f.type == FieldType::Float || f.type == FieldType::Double) ? "a number"
                                                                                                  : "an integer";
                return where + "." + member_name(f, i) + ": expected " + wanted;
            }
            const double number = e.is_boolean() ? double(e.get<bool>()) : e.get<double>();
            if (f.type != FieldType::Bool && !std::isfinite(number)) return path + ": not a finite number";
            // Every entry, including those an HDR count leaves unused, must be a value the record accepts.
            const std::string fault = entry_fault(f, i, number);
            if (!fault.empty()) return where + "." + fault;
            store_number(f, staged.data(), i, number);
        }
    }
    // Bounds are compared only now, when both ends are staged, so the order of the keys in the
    // file does not matter.
    const std::string order = order_fault(table, staged.data());
    if (!order.empty()) return where + "." + order;
    // The only write to the caller's record, reached when every check has passed.
    std::memcpy(record, staged.data(), record_size);
    return "";
}

}  // namespace zemb
