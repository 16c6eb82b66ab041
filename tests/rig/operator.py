"""The operator's settings as they were built in: MORVEK_STUN_HOST is `operator.STUN_HOST`, and lists are tuples."""

import ast
import re

from rig.paths import BUILD

SETTINGS = {
    name: ast.literal_eval(value or "()")
    for name, value in re.findall(r"^#define MORVEK_(\w+) ?(.*)$", (BUILD / "generated/operator.h").read_text(), re.M)
}
SETTINGS["API_HOST"] = SETTINGS["API_PREFIX"] + SETTINGS["PRODUCTION_DOMAIN"]
SETTINGS["SIGNALING_HOST"] = SETTINGS["SIGNALING_PREFIX"] + SETTINGS["PRODUCTION_DOMAIN"]
globals().update(SETTINGS)
