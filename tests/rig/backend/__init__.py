"""The operator's backend: its API in every environment, and the public data host."""

from rig.backend.server import Backend
from rig.backend.state import permissions

__all__ = ["Backend", "permissions"]
