// The secure attention sequence, which only a service may raise.
#pragma once

// Has the effect of Ctrl+Alt+Del. The policy that lets a service do so is switched on for just that long.
void raise_secure_attention();
