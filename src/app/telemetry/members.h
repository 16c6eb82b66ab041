// Writes members whose names begin alike into a report, which is one flat object.
#pragma once

#include "tesqua/json.h"

#include <string>
#include <string_view>

struct ReportMembers {
    TSQ_JSON *object;
    std::string prefix = "";

    ReportMembers under(const std::string &name) const { return {object, prefix + name + "_"}; }

    void text(const char *key, std::string_view value) const { json_set_string(object, (prefix + key).c_str(), value); }
    void number(const char *key, double value) const { json_set_number(object, (prefix + key).c_str(), value); }
    void flag(const char *key, bool value) const { json_set_bool(object, (prefix + key).c_str(), value); }
};
