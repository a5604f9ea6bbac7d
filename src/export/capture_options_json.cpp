// Writes the capture option table of both camera kinds as JSON, at build time, for the zemb package
// (capture_options.json): every member's type, range, default, group and meaning, from the rows the
// library checks ranges with. Ranges that follow a device are marked with the limit they follow; the
// numbers given beside them are those of a device that names no limits of its own.
//
// Usage: capture_options_json OUTPUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cameras/options/option_groups.h"
#include "cameras/options/x1_options.h"
#include "cameras/options/x2_options.h"
#include "zemb/x1.h"
#include "zemb/x2.h"

namespace {

using nlohmann::json;

// A device that offers every capture mode and projector colour: the table then lists every value a
// kind can accept.
zemb::VirtualDevice describing_device() {
    zemb::VirtualDevice device;
    device.capture_modes = ~0u;
    device.projector_colors = Zemb::ProjectorColor_Red | Zemb::ProjectorColor_Green | Zemb::ProjectorColor_Blue |
                              Zemb::ProjectorColor_White;
    return device;
}

// The kind's members in the groups' order, each with its group; false when a member is in no group.
bool grouped(const char* kind, const json& members, json& out) {
    std::set<std::string> placed;
    for (const zemb::OptionGroup& group : zemb::option_groups())
        for (const char* name : group.members)
            for (const json& member : members)
                if (member["name"] == name) {
                    json entry = member;
                    entry["group"] = group.title;
                    out.push_back(entry);
                    if (!placed.insert(name).second) {
                        std::fprintf(stderr, "%s capture option %s is in two groups\n", kind, name);
                        return false;
                    }
                }
    for (const json& member : members)
        if (!placed.count(member["name"].get<std::string>())) {
            std::fprintf(stderr, "%s capture option %s is in no group (cameras/options/option_groups.cpp)\n", kind,
                         member["name"].get<std::string>().c_str());
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const zemb::VirtualDevice device = describing_device();
    const Zemb::X1::CaptureOptions x1;
    const Zemb::X2::CaptureOptions x2;
    json groups = json::array();
    for (const zemb::OptionGroup& group : zemb::option_groups()) groups.push_back(group.title);
    json table = {{"format", "zemb capture options"}, {"version", 1}, {"groups", groups},
                  {"X1", json::array()}, {"X2", json::array()}};
    if (!grouped("X1", zemb::describe_options(zemb::x1_option_table(device), &x1), table["X1"]) ||
        !grouped("X2", zemb::describe_options(zemb::x2_option_table(device), &x2), table["X2"]))
        return 1;
    std::ofstream out(argv[1]);
    out << table.dump(1) << "\n";
    return out.good() ? 0 : 1;
}
