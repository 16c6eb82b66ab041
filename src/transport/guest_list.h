// The JSON text in which a host tells its guests who is connected.
#pragma once

#include "tesqua/json.h"
#include "transport/records.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

std::string guest_list_to_json(std::span<const MorvekGuest> guests);

// Empty when the text does not parse or any one guest in it is invalid.
std::vector<MorvekGuest> guest_list_from_json(const char *text);

// An object of three booleans, all of which must be there.
Json permissions_to_json(const MorvekPermissions &perms);
std::optional<MorvekPermissions> permissions_from_json(const TSQ_JSON *json);
