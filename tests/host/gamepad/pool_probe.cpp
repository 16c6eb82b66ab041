// pool_probe KIND ON_VUSB, then one command to a line, each answered with "=" and numbers:
//     button GUEST GAMEPAD OWNER BUTTON PRESSED
//     unplug GUEST GAMEPAD
//     rumble                  the guest, gamepad and motors of the next rumble that has come, or nothing

#include "host/gamepad/pool.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main(int, char **words)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::unique_ptr<ControllerPool> pool =
        controller_pool_create(ControllerKind{std::stoi(words[1])}, std::stoi(words[2]) != 0);
    if (!pool)
        return 1;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in{line};
        std::string command;
        uint32_t guest = 0, gamepad = 0, owner = 0, button = 0, pressed = 0;
        in >> command >> guest >> gamepad >> owner >> button >> pressed;
        const ControllerKey key{guest, static_cast<uint8_t>(gamepad)};

        std::string answer;
        if (command == "button") {
            controller_button(*pool, key, owner, button, pressed != 0);
        } else if (command == "unplug") {
            controller_release(*pool, key, true);
        } else if (command == "rumble") {
            controller_poll_output(*pool, 0, [&](uint32_t to, const HostMessage &message) {
                if (const auto *rumble = std::get_if<RumbleMessage>(&message))
                    answer = std::to_string(to) + " " + std::to_string(rumble->gamepad) + " " +
                             std::to_string(rumble->large_motor) + " " + std::to_string(rumble->small_motor);
            });
        }
        printf("=%s\n", answer.c_str());
    }
    controller_unplug_all(*pool);
}
