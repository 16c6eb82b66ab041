"""The controller pool on its own, with the game's rumble timed against the gamepads' coming and going."""

from rig.gamepad_bus import GamepadBus
from rig.probe import Probe
from rig.remote_devices import environment
from rig.wait import wait_until

XBOX360, A = 1, 0
ADA, BOB = (1, 100), (2, 200)  # Guest and user.


def test_rumble_goes_to_the_gamepad_that_had_the_controller_when_the_game_shook_it(machine):
    with GamepadBus() as bus:
        probe = Probe(machine, "host/gamepad/pool_probe", XBOX360, 0, hooks=["remote_devices"], env=environment(bus))

        def shake(large, small):
            (target,) = bus.targets.values()
            target.rumble(large, small)
            wait_until(lambda: target.waiting, "the rumble to be taken")

        probe.ask("button", ADA[0], 0, ADA[1], A, 1)
        shake(9, 8)
        probe.ask("unplug", ADA[0], 0)
        probe.ask("button", BOB[0], 3, BOB[1], A, 1)
        assert probe.ask("rumble") == [ADA[0], 0, 9, 8]

        probe.ask("unplug", BOB[0], 3)
        shake(7, 6)
        probe.ask("button", ADA[0], 0, ADA[1], A, 1)
        assert probe.ask("rumble") == []


def test_a_game_shakes_a_controller_while_another_is_being_plugged_in(machine):
    with GamepadBus() as bus:
        probe = Probe(machine, "host/gamepad/pool_probe", XBOX360, 0, hooks=["remote_devices"], env=environment(bus))
        probe.ask("button", ADA[0], 0, ADA[1], A, 1)
        (target,) = bus.targets.values()
        wait_until(lambda: target.waiting, "a request for notifications")

        # The pool's lock is held while Bob's controller waits for the bus to settle.
        bus.hold_readiness()
        probe.process.send(f"button {BOB[0]} 3 {BOB[1]} {A} 1")
        wait_until(lambda: bus.held, "the second controller to wait for the bus")
        target.rumble(9, 8)
        wait_until(lambda: target.waiting, "the rumble to be taken while the other controller is plugged in")

        bus.release_readiness()
        assert probe.answer() == []
        assert probe.ask("rumble") == [ADA[0], 0, 9, 8]
