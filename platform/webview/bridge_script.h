// The page's half of the text bridge, which runs before every document's own scripts.
#pragma once

// The first character of each message from the page tells its kind. Keys come as 'D' and 'U', and are not forwarded.
constexpr char BRIDGE_READY = 'R';
constexpr char BRIDGE_TEXT = 'T';

// clang-format off
constexpr wchar_t BRIDGE_SCRIPT[] =
    L"const __TSQ_MSGS = [];"
    L"window.chrome.webview.addEventListener('message', evt => {"
    L"if (window.TSQ_NativeListener) {"
    L"window.TSQ_NativeListener(evt.data);} else {"
    L"__TSQ_MSGS.push(evt.data);}});"
    L"window.TSQ_NativeSendText = text => {"
    L"window.chrome.webview.postMessage('T' + text);};"
    L"window.chrome.webview.postMessage('R');"
    L"const __TSQ_INTERVAL = setInterval(() => {"
    L"if (window.TSQ_NativeListener) {"
    L"for (let msg = __TSQ_MSGS.shift(); msg; msg = __TSQ_MSGS.shift())"
    L"window.TSQ_NativeListener(msg);"
    L"clearInterval(__TSQ_INTERVAL);}}, 100);"
    L"function __tsq_key_to_json(evt) {"
    L"let mods = 0;"
    L"if (evt.shiftKey) mods |= 0x01;"
    L"if (evt.ctrlKey)  mods |= 0x02;"
    L"if (evt.altKey)   mods |= 0x04;"
    L"if (evt.metaKey)  mods |= 0x08;"
    L"if (evt.getModifierState('CapsLock')) mods |= 0x10;"
    L"if (evt.getModifierState('NumLock')) mods |= 0x20;"
    L"let cmd = evt.type == 'keydown' ? 'D' : 'U';"
    L"let json = JSON.stringify({'code':evt.code,'mods':mods});"
    L"window.chrome.webview.postMessage(cmd + json);}document.addEventListener('keydown', __tsq_key_to_json);"
    L"document.addEventListener('keyup', __tsq_key_to_json);";
// clang-format on
