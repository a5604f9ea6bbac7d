// The groups the capture options are shown in, in order, each with its members in the order shown: the
// viewer's panels and the option table of the docs follow it. Every member of both kinds' tables is in
// exactly one group (the export of the table checks it).
#pragma once

#include <vector>

namespace zemb {

struct OptionGroup {
    const char* title;
    std::vector<const char*> members;  // of either kind; a kind shows those it has
};

const std::vector<OptionGroup>& option_groups();

}  // namespace zemb
