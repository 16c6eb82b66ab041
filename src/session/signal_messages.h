// The JSON messages that a signaling client exchanges with the service.
#pragma once

#include "core/snapshots.h"
#include "transport/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct TSQ_JSON;

constexpr uint32_t SDK_VERSION = 6 << 16;
constexpr size_t PEER_ID_SIZE = 32;

// A guest's request for a connection, as the service relays it to the host.
struct SignalOffer {
    char from[PEER_ID_SIZE];
    char attempt_id[ATTEMPT_ID_SIZE];
    char name[USER_NAME_SIZE];
    MorvekPermissions permissions;
    uint32_t user_id;
    bool skip_approval;
    bool owner;
    MorvekCreds creds;
    TransportKind transport;
};

struct SignalCancel {
    char from[PEER_ID_SIZE];
    char attempt_id[ATTEMPT_ID_SIZE];
};

struct SignalAnswer {
    char from[PEER_ID_SIZE];
    char attempt_id[ATTEMPT_ID_SIZE];
    bool approved;
    MorvekCreds creds; // when approved
};

struct SignalCandex {
    char from[PEER_ID_SIZE];
    MorvekCandidate candidate;
};

// The service ends the connection.
struct SignalClose {
    int32_t code;
};

struct SignalSdkCall {
    std::string json;
};

using SignalMessage = std::variant<SignalOffer, SignalCancel, SignalAnswer, SignalCandex, SignalClose, SignalSdkCall>;

// Nothing for a message that is malformed or unknown. That is logged, but without the text, which may hold keys.
std::optional<SignalMessage> signal_message_parse(std::string_view text);

// What "conn_update" says about the program and the computer. It never changes.
struct SignalDevice {
    uint32_t loader_version;
    uint32_t service_version;
    std::string device_id;
    std::string os;
    std::string os_version;
    std::string computer_name;
};

struct SignalHostState {
    wscfg identity;
    bool desktop;
    int32_t max_players;
    uint32_t players;
    std::span<const MorvekGuest> guests;
};

// `secret` goes out as an access link's id when it has the form of one.
std::string signal_write_offer(std::string_view to, std::string_view attempt_id, std::string_view secret,
                               TransportKind transport, const MorvekCreds &creds);
std::string signal_write_offer_cancel(std::string_view to, std::string_view attempt_id);
// Without credentials the answer is a refusal.
std::string signal_write_answer(std::string_view to, std::string_view attempt_id, const MorvekCreds *creds);
std::string signal_write_candex(std::string_view to, const MorvekCandidate &candidate);
std::string signal_write_conn_update(const SignalDevice &device, const SignalHostState &host);
