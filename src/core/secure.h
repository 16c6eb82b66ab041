// Small JSON files that only this machine can read: the session in user.bin and the device id in devid.bin. Needs
// neither the settings nor the log.
#pragma once

#include "tesqua/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char *SESSION_FILE = "user.bin";
constexpr size_t SESSION_ID_SIZE = 65;
using SessionId = char[SESSION_ID_SIZE];

// The bytes of a protected file that holds `text`; empty when the system cannot protect data.
std::vector<uint8_t> secure_protect(const char *text);

bool secure_write_protected(const char *text, const char *folder, const char *name);

// Where data cannot be protected the object is scrambled instead, unless it holds a session: then the write fails.
bool secure_write(const char *folder, const char *name, const TSQ_JSON *object);

// Null when the file is missing or cannot be decoded. A scrambled file is rewritten in the protected form.
Json secure_read(const char *folder, const char *name);

// The bytes of a user.bin, for a caller that chooses the path itself; empty as for secure_protect.
std::vector<uint8_t> secure_protect_session(const char *session_id);

bool secure_write_session(const char *folder, const char *session_id);

// MORVEK_OK, or MORVEK_ERR_NO_SESSION with `session_id` zeroed.
int32_t secure_read_session(const char *folder, SessionId &session_id);

// This installation's id, made and stored on first use.
std::string secure_device_id(const char *folder);

std::string secure_machine_id();
