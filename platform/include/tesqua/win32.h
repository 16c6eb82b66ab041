// Owners and checks for code that calls Windows itself.
#pragma once

#include "tesqua/log.h"
#include "tesqua/own.h"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

using UniqueHandle = Unique<HANDLE, CloseHandle>;
using UniqueModule = Unique<HMODULE, FreeLibrary>;
using UniqueKey = Unique<HKEY, RegCloseKey>;

// A handle from CreateFile or its like, which report failure as INVALID_HANDLE_VALUE: that tests false here.
struct UniqueFile : UniqueHandle {
    UniqueFile() = default;
    explicit UniqueFile(HANDLE handle) : UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

template <typename T>
using LocalPtr = Unique<T *, LocalFree>;

template <typename T>
using CoTaskPtr = Unique<T *, CoTaskMemFree>;

template <typename Interface>
void com_release(Interface *object)
{
    object->Release();
}

// Holds one reference. The constructor adopts its argument's; com_share() takes a further one.
template <typename Interface>
struct ComPtr : Unique<Interface *, com_release<Interface>> {
    using Unique<Interface *, com_release<Interface>>::Unique;

    // For arrays of one: OMSetRenderTargets(1, view.address(), nullptr).
    Interface *const *address() const { return &this->value_; }

    void **put_void() { return reinterpret_cast<void **>(this->put()); }

    template <typename Other>
    HRESULT query(ComPtr<Other> &other) const
    {
        return this->get()->QueryInterface(__uuidof(Other), other.put_void());
    }
};

template <typename Interface>
ComPtr<Interface> com_share(Interface *object)
{
    if (object)
        object->AddRef();
    return ComPtr<Interface>{object};
}

// The interface id and the out parameter that COM's creation functions end with.
#define COM_OUT(pointer) __uuidof(decltype((pointer).get())), (pointer).put_void()

// Keeps COM initialised on this thread. Declare it before the interfaces that must go first.
class ComScope {
public:
    explicit ComScope(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    ~ComScope()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// Logs "'call' failed with HRESULT 0x..." under the calling function's name when result is a failure.
inline bool succeeded(HRESULT result, const char *call, const char *function = __builtin_FUNCTION())
{
    if (FAILED(result))
        TSQ_Log(function, "'%s' failed with HRESULT 0x%X", call, static_cast<unsigned>(result));
    return SUCCEEDED(result);
}

// Logs "'call' failed with error 0x..." with the thread's last error. Returns false, for the caller to return.
inline bool log_last_error(const char *call, const char *function = __builtin_FUNCTION())
{
    TSQ_Log(function, "'%s' failed with error 0x%X", call, static_cast<unsigned>(GetLastError()));
    return false;
}

// Looks up an export of a library that was loaded at run time.
template <typename Function>
bool resolve(HMODULE module, const char *name, Function *&function)
{
    function = reinterpret_cast<Function *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return function != nullptr;
}

// What the oldest Windows this runs on (7 with its platform update) lacks is looked up at run time, so that every
// program starts there and takes its fall-back. A library that Windows may lack altogether is loaded from the system
// folder by whoever needs it, and held for as long as they do; null when there is none. Logs nothing.
UniqueModule load_system_library(const wchar_t *name);

// An export that a library the program holds may lack on older Windows; null then.
template <typename Function>
Function *system_export(const wchar_t *library, const char *name)
{
    Function *function = nullptr;
    const HMODULE module = GetModuleHandleW(library);
    return module && resolve(module, name, function) ? function : nullptr;
}
