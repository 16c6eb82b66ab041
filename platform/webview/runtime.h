// Finding and starting the machine's WebView2 runtime.
#pragma once

#include "interfaces/webview2.h"
#include "tesqua/com_object.h"
#include "tesqua/win32.h"

// True when the runtime has taken the request; it calls the handler later, from this thread's message loop. Its
// library is then never unloaded, since nothing tells when its threads and pending calls are done.
bool webview_start_runtime(const char *data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler);
