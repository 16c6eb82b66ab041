// Signs that somebody is speaking through a voice-chat program on this computer.
#pragma once

#include "media/audio_capture.h"
#include "transport/udp.h"

#include <cstdint>
#include <span>
#include <unordered_map>

struct IMMDevice;

// Where a voice-chat companion sends what it plays, as datagrams of bare 16-bit samples.
constexpr uint16_t VOICE_ACTIVITY_PORT = 40400;

bool datagram_has_voice(std::span<const uint8_t> datagram);

// Reads the datagrams that wait, and says whether any had voice.
bool voice_activity_poll(const UdpSocket &socket);

// By process id: how often it was offered.
using VoiceAppAttempts = std::unordered_map<uint32_t, uint32_t>;

// Offers the voice-chat programs among the audio sessions of a playback device.
void voice_apps_offer(IMMDevice *device, VoiceAppAttempts &attempts, VoiceAppCallback callback, void *opaque);
