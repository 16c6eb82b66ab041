"""The operator's backend: its API in every environment, the public data host and the avatars."""

from rig.backend.server import Backend
from rig.backend.state import permissions

__all__ = ["Backend", "permissions"]
