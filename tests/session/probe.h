// What the two roles of sdk_probe share.
#pragma once

#include "session/signal.h"
#include "tesqua/json.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>

// JSON text, put together from C++ values.
struct Value {
    using Member = std::pair<const char *, Value>;

    Value() = default;
    Value(bool value);
    Value(const char *value);
    Value(const std::string &value);
    Value(std::initializer_list<Member> members);

    template <typename Number>
        requires std::is_arithmetic_v<Number>
    Value(Number value) : text{std::to_string(value)}
    {
    }

    template <typename Enum>
        requires std::is_enum_v<Enum>
    Value(Enum value) : Value(static_cast<int64_t>(value))
    {
    }

    template <typename Range, typename Describe>
    static Value list(const Range &range, Describe describe)
    {
        Value list;
        list.text = "[";
        for (const auto &item : range)
            list.text += (list.text.size() > 1 ? "," : "") + Value(describe(item)).text;
        list.text += "]";
        return list;
    }

    std::string text = "null";
};

// The members of a command. One that is absent reads as zero or empty.
struct Arguments {
    const TSQ_JSON *json;

    int32_t number(const char *key, int32_t absent = 0) const { return json_int(json, key).value_or(absent); }
    bool flag(const char *key) const { return json_bool(json, key).value_or(false); }
    std::string text(const char *key) const { return json_string(json, key).value_or(""); }

    // These leave the field alone when the member is absent.
    void read(const char *key, int32_t &field) const { field = number(key, field); }
    void read(const char *key, bool &field) const { field = json_bool(json, key).value_or(field); }
    void read(const char *key, std::span<char> field) const;
};

#define READ_FIELD(arguments, record, field) (arguments).read(#field, (record).field)

struct Probe {
    UniqueInstance sdk;
    UniqueSignalClient signal;
    std::string session_id;
};

using Commands = std::map<std::string, std::function<Value(Probe &, Arguments)>>;

struct Role {
    SignalCallbacks callbacks; // their opaque value is the Probe
    Commands commands;
    void (*report_events)(Probe &probe);
};

Role host_role();
Role client_role();

void report(const Value &event);
Value describe_guest(const MorvekGuest &guest);
