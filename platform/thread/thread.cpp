#include "tesqua/thread.h"

#include "tesqua/win32.h"

struct TSQ_Thread {
    TSQ_ThreadFunc func;
    void *opaque;
    void *result = nullptr;
    HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI thread_entry(void *parameter)
{
    auto *thread = static_cast<TSQ_Thread *>(parameter);
    thread->result = thread->func(thread->opaque);
    return 0;
}

} // namespace

TSQ_Thread *TSQ_ThreadCreate(TSQ_ThreadFunc func, void *opaque)
{
    auto *thread = new TSQ_Thread{func, opaque};
    thread->handle = CreateThread(nullptr, 0, thread_entry, thread, 0, nullptr);
    if (!thread->handle)
        TSQ_LogFatal("thread_create", "'CreateThread' failed with error 0x%lX", GetLastError());
    return thread;
}

void *TSQ_ThreadDestroy(TSQ_Thread **thread)
{
    if (!*thread)
        return nullptr;

    if (WaitForSingleObject((*thread)->handle, INFINITE) == WAIT_FAILED)
        TSQ_LogFatal(__func__, "'WaitForSingleObject' failed with error 0x%lX", GetLastError());
    if (!CloseHandle((*thread)->handle))
        TSQ_LogFatal(__func__, "'CloseHandle' failed with error 0x%lX", GetLastError());

    void *result = (*thread)->result;
    delete std::exchange(*thread, nullptr);
    return result;
}
