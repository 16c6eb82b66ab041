// Starting with the computer: the console user's Run value and, in a machine-wide installation, the value that tells
// the service to start the application.
#pragma once

bool run_at_login_registered();
void run_at_login_toggle();
