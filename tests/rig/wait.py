"""Waiting for conditions. The limit only decides how soon a failure is reported, so it is generous."""

import time

PATIENCE = 60


def wait_until(condition, what=None, timeout=PATIENCE, interval=0.05):
    """Calls condition() until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {timeout} s for {what or condition}")
        time.sleep(interval)
    return result
