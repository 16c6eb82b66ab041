// Writes a driver's events to the System log. Their texts and fields are in the driver's manifest. Any thread.
#pragma once

#include "interfaces/etw.h"

#include <type_traits>

enum class EventLevel : UCHAR {
    Error = 2,
    Information = 4,
};

enum class EventOpcode : UCHAR {
    Info = 0,
    Start = 1,
    Stop = 2,
};

constexpr EVENT_DESCRIPTOR system_event(USHORT id, EventLevel level, EventOpcode opcode = EventOpcode::Info)
{
    constexpr UCHAR SYSTEM_CHANNEL = 8;
    constexpr ULONGLONG SYSTEM_CHANNEL_KEYWORD = 1ull << 63;
    return {.Id = id,
            .Channel = SYSTEM_CHANNEL,
            .Level = static_cast<UCHAR>(level),
            .Opcode = static_cast<UCHAR>(opcode),
            .Keyword = SYSTEM_CHANNEL_KEYWORD};
}

// A static one needs no construction, which nothing would run in the kernel.
class EventProvider {
public:
    void open(const GUID &id) { EtwRegister(&id, nullptr, nullptr, &handle_); }

    void close()
    {
        if (handle_)
            EtwUnregister(handle_);
        handle_ = 0;
    }

    // A field is a number, an object's address, or a text.
    template <typename... Fields>
    void write(const EVENT_DESCRIPTOR &event, Fields... fields) const
    {
        if (!handle_ || !EtwEventEnabled(handle_, &event))
            return;
        EVENT_DATA_DESCRIPTOR data[] = {describe(fields)..., {}};
        EtwWrite(handle_, &event, nullptr, sizeof...(fields), sizeof...(fields) ? data : nullptr);
    }

private:
    template <typename Field>
    static EVENT_DATA_DESCRIPTOR describe(const Field &field)
    {
        if constexpr (std::is_same_v<Field, const char *> || std::is_same_v<Field, const wchar_t *>) {
            ULONG size = sizeof *field;
            for (Field next = field; *next; next++)
                size += sizeof *field;
            return {reinterpret_cast<ULONGLONG>(field), size};
        } else {
            return {reinterpret_cast<ULONGLONG>(&field), sizeof field};
        }
    }

    REGHANDLE handle_ = 0;
};
