"""Waiting for conditions. The limit only decides how soon a failure is reported, so it is generous."""

import time

PATIENCE = 60


def wait_until(condition, what=None, timeout=PATIENCE, interval=0.05):
    """Calls condition() until it gives something true, and returns that. A call answers for the moment it began, so
    the wait gives up only after one begun past the limit: on a loaded machine, a single reading of the screen can take
    longer than the whole limit, and it tells of the picture taken at its start."""
    deadline = time.monotonic() + timeout
    while True:
        began = time.monotonic()
        if result := condition():
            return result
        if began > deadline:
            raise TimeoutError(f"waited {timeout} s for {what or condition}")
        time.sleep(interval)
