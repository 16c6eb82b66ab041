// Which addresses the web page may have opened in the user's browser.
#pragma once

#include <string_view>

// True for an http or https address on one of the operator's hosts that is safe to put on a command line.
bool redirect_allowed(std::string_view url);
