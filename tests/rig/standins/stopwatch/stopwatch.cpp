// Notes when the program enters and leaves each call that takes a frame out of its hands: capture, encoder, socket,
// decoder and display; each call that a key press passes: the window message, the socket and the injection, and inside
// a key's message the system's key states, locks and the sealing; and the calls that mark the stages of a connection:
// signaling, the address checks, the waits and wake-ups of threads, the host's set-up of the display, the loading and
// checking of libraries and the encoder's start. It changes nothing, and is loaded after the stand-ins that it times.
// The laps go into the file that RIG_STOPWATCH names, for rig/stopwatch.py.

#include "tesqua/bytes.h"
#include "tesqua/win32.h"

#include <winsock2.h>
#include <bcrypt.h>
#include <d3d11.h>
#include <dxgi1_5.h>
#include <ffnvcodec/nvEncodeAPI.h>
#include <msi.h>
#include <mswsock.h>
#include <winhttp.h>

#include <atomic>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "hook.h"

namespace {

// Positions in the method tables.
constexpr size_t FACTORY_CREATE_SWAP_CHAIN_FOR_HWND = 15;
constexpr size_t OUTPUT_DUPLICATE_1 = 26;
constexpr size_t DUPLICATION_ACQUIRE_NEXT_FRAME = 8;
constexpr size_t SWAP_CHAIN_PRESENT = 8;
constexpr size_t SWAP_CHAIN_GET_BUFFER = 9;

constexpr size_t RECORD_TYPE_SIZE = 3; // A datagram's counter follows, in the clear.
constexpr size_t STUN_COOKIE_OFFSET = 4;
constexpr uint32_t STUN_COOKIE = 0x2112A442;
constexpr uint64_t STUN_DATAGRAM = UINT64_MAX; // In place of a counter.

// With what a lap's `value` is, if anything.
enum class Call : uint32_t {
    Acquire,
    Encode,
    TakeUnit, // its size
    Send,     // the datagram's counter
    Poll,     // its time-out, when it ran out
    Receive,  // the datagram's counter
    Decode,   // the unit's size
    TakePicture,
    GetBuffer,
    Present,
    AwaitDisplay,
    Dispatch, // a key's virtual key, when pressed
    LoopWait, // a wait without end of a thread that dispatches messages
    Inject,   // a key's scan code or virtual key, when pressed
    Signal,   // a message to the signaling server
    OpenEncoder,
    CreateDevice,
    Duplicate,
    OpenSession,
    OpenDecoder,
    Peek,           // by a thread that dispatches messages
    KeyState,       // inside a key's message: the virtual key, or 0 for all
    Lock,           // inside a key's message: 0 a critical section, 1 a reader/writer lock
    Seal,           // inside a key's message: the bytes sealed
    CondWait,       // the time-out, in ms
    Wake,           // of a condition variable
    Load,           // a library
    CheckSigner,    // of a file
    DispatchButton, // the message, for a button's release
    Sleep,          // of 2 ms or more, on a timer that a thread that dispatches no messages armed: its ms
};

// The host's way from a guest's first datagram to its first frame. These count from a number of their own, so that
// calls added above never renumber them.
enum class HostCall : uint32_t {
    Wait = 64,    // a wait with a time-out, which is its value
    WakeDisplays, // a broadcast of the message that turns the monitors on
    DisplayMode,  // a look at (0) or a test or change of (its flags) a display's mode
};

constexpr Call lap_of(HostCall call)
{
    return static_cast<Call>(call);
}

struct Lap {
    Call call;
    uint32_t thread;
    int64_t begin; // The performance counter, which all machines of the rig share.
    int64_t end;
    uint64_t value;
};

struct Sheet {
    std::atomic<uint64_t> count;
    Lap laps[1 << 18]; // The last are kept.
};

Sheet *sheet;
thread_local bool just_presented;
thread_local bool dispatches;
thread_local bool in_key; // The thread is inside the dispatch of a key's press.

int64_t now()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// Times its scope.
struct Timed {
    Call call;
    uint64_t value = 0;
    int64_t begin = now();

    ~Timed()
    {
        sheet->laps[sheet->count++ % std::size(sheet->laps)] = {call, GetCurrentThreadId(), begin, now(), value};
    }
};

uint64_t counter_of(const WSAMSG &message)
{
    const Bytes datagram{reinterpret_cast<const uint8_t *>(message.lpBuffers->buf), message.lpBuffers->len};
    ByteReader stun{datagram};
    stun.skip(STUN_COOKIE_OFFSET);
    if (stun.u32be() == STUN_COOKIE && stun.ok())
        return STUN_DATAGRAM;
    ByteReader in{datagram};
    in.skip(RECORD_TYPE_SIZE);
    return in.u64be();
}

// Capture and display.

decltype(&D3D11CreateDevice) real_create_device;
decltype(&WaitForSingleObjectEx) real_wait;
HRESULT (*real_duplicate)(IDXGIOutput5 *, IUnknown *, UINT, UINT, const DXGI_FORMAT *, IDXGIOutputDuplication **);
HRESULT (*real_acquire)(IDXGIOutputDuplication *, UINT, DXGI_OUTDUPL_FRAME_INFO *, IDXGIResource **);
HRESULT (*real_create_swap_chain)(IDXGIFactory2 *, IUnknown *, HWND, const DXGI_SWAP_CHAIN_DESC1 *,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *, IDXGIOutput *, IDXGISwapChain1 **);
HRESULT (*real_get_buffer)(IDXGISwapChain *, UINT, REFIID, void **);
HRESULT (*real_present)(IDXGISwapChain *, UINT, UINT);

HRESULT acquire(IDXGIOutputDuplication *duplication, UINT timeout, DXGI_OUTDUPL_FRAME_INFO *info, IDXGIResource **frame)
{
    const Timed timed{Call::Acquire};
    return real_acquire(duplication, timeout, info, frame);
}

HRESULT duplicate(IDXGIOutput5 *output, IUnknown *device, UINT flags, UINT count, const DXGI_FORMAT *formats,
                  IDXGIOutputDuplication **duplication)
{
    const Timed timed{Call::Duplicate};
    const HRESULT result = real_duplicate(output, device, flags, count, formats, duplication);
    if (SUCCEEDED(result))
        once([&] { real_acquire = hook_method(*duplication, DUPLICATION_ACQUIRE_NEXT_FRAME, acquire); });
    return result;
}

HRESULT get_buffer(IDXGISwapChain *swap_chain, UINT index, REFIID id, void **buffer)
{
    Timed{Call::GetBuffer};
    return real_get_buffer(swap_chain, index, id, buffer);
}

HRESULT present(IDXGISwapChain *swap_chain, UINT interval, UINT flags)
{
    const Timed timed{Call::Present};
    const HRESULT result = real_present(swap_chain, interval, flags);
    just_presented = true;
    return result;
}

DWORD WINAPI wait(HANDLE object, DWORD timeout, BOOL alertable)
{
    if (!alertable || !std::exchange(just_presented, false))
        return real_wait(object, timeout, alertable);
    const Timed timed{Call::AwaitDisplay};
    return real_wait(object, timeout, alertable);
}

HRESULT create_swap_chain(IDXGIFactory2 *factory, IUnknown *device, HWND window, const DXGI_SWAP_CHAIN_DESC1 *desc,
                          const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGIOutput *output,
                          IDXGISwapChain1 **swap_chain)
{
    const HRESULT result = real_create_swap_chain(factory, device, window, desc, fullscreen, output, swap_chain);
    if (SUCCEEDED(result)) {
        once([&] {
            real_get_buffer = hook_method(*swap_chain, SWAP_CHAIN_GET_BUFFER, get_buffer);
            real_present = hook_method(*swap_chain, SWAP_CHAIN_PRESENT, present);
        });
    }
    return result;
}

// The key press.

decltype(&DispatchMessageW) real_dispatch;
decltype(&PeekMessageW) real_peek;
decltype(&WaitForSingleObject) real_wait_forever;
decltype(&SetWaitableTimer) real_arm;
decltype(&SendInput) real_send_input;

// The timer that this thread armed last, and for how long: a wait for it is a sleep.
thread_local HANDLE armed;
thread_local uint64_t armed_ms;

BOOL WINAPI arm(HANDLE timer, const LARGE_INTEGER *due, LONG period, PTIMERAPCROUTINE done, void *context, BOOL resume)
{
    armed = timer;
    armed_ms = due->QuadPart < 0 ? static_cast<uint64_t>(-due->QuadPart) / 10'000 : 0;
    return real_arm(timer, due, period, done, context, resume);
}

LRESULT WINAPI dispatch(const MSG *message)
{
    dispatches = true;
    if (message->message == WM_LBUTTONUP) {
        const Timed timed{Call::DispatchButton, message->message};
        return real_dispatch(message);
    }
    if (message->message != WM_KEYDOWN)
        return real_dispatch(message);
    const Timed timed{Call::Dispatch, message->wParam};
    in_key = true;
    const LRESULT result = real_dispatch(message);
    in_key = false;
    return result;
}

decltype(&GetKeyState) real_key_state;
decltype(&GetKeyboardState) real_key_states;
decltype(&EnterCriticalSection) real_enter;
decltype(&AcquireSRWLockExclusive) real_lock_exclusive;
decltype(&AcquireSRWLockShared) real_lock_shared;
decltype(&BCryptEncrypt) real_encrypt;

SHORT WINAPI key_state(int key)
{
    if (!in_key)
        return real_key_state(key);
    const Timed timed{Call::KeyState, static_cast<uint64_t>(key)};
    return real_key_state(key);
}

BOOL WINAPI key_states(BYTE *states)
{
    if (!in_key)
        return real_key_states(states);
    const Timed timed{Call::KeyState, 0};
    return real_key_states(states);
}

void WINAPI enter(CRITICAL_SECTION *section)
{
    if (!in_key)
        return real_enter(section);
    const Timed timed{Call::Lock, 0};
    real_enter(section);
}

void WINAPI lock_exclusive(SRWLOCK *lock)
{
    if (!in_key)
        return real_lock_exclusive(lock);
    const Timed timed{Call::Lock, 1};
    real_lock_exclusive(lock);
}

void WINAPI lock_shared(SRWLOCK *lock)
{
    if (!in_key)
        return real_lock_shared(lock);
    const Timed timed{Call::Lock, 1};
    real_lock_shared(lock);
}

NTSTATUS WINAPI encrypt(BCRYPT_KEY_HANDLE key, UCHAR *input, ULONG size, void *padding, UCHAR *iv, ULONG iv_size,
                        UCHAR *output, ULONG output_size, ULONG *result, ULONG flags)
{
    if (!in_key)
        return real_encrypt(key, input, size, padding, iv, iv_size, output, output_size, result, flags);
    const Timed timed{Call::Seal, size};
    return real_encrypt(key, input, size, padding, iv, iv_size, output, output_size, result, flags);
}

BOOL WINAPI peek(MSG *message, HWND window, UINT first, UINT last, UINT flags)
{
    if (!dispatches)
        return real_peek(message, window, first, last, flags);
    const Timed timed{Call::Peek};
    return real_peek(message, window, first, last, flags);
}

DWORD WINAPI wait_forever(HANDLE object, DWORD timeout)
{
    if (timeout != INFINITE && timeout != 0) {
        const Timed timed{lap_of(HostCall::Wait), timeout};
        return real_wait_forever(object, timeout);
    }
    // The many sleeps of a millisecond, of the loops that poll, would fill the sheet.
    if (!dispatches && timeout == INFINITE && object == armed && armed_ms >= 2) {
        const Timed timed{Call::Sleep, armed_ms};
        return real_wait_forever(object, timeout);
    }
    if (!dispatches || timeout != INFINITE)
        return real_wait_forever(object, timeout);
    const Timed timed{Call::LoopWait};
    return real_wait_forever(object, timeout);
}

UINT WINAPI send_input(UINT count, INPUT *inputs, int size)
{
    const KEYBDINPUT &key = inputs->ki;
    if (count == 0 || inputs->type != INPUT_KEYBOARD || key.dwFlags & KEYEVENTF_KEYUP)
        return real_send_input(count, inputs, size);
    const Timed timed{Call::Inject, key.dwFlags & KEYEVENTF_SCANCODE ? key.wScan : key.wVk};
    return real_send_input(count, inputs, size);
}

// The host's waits and its set-up of the display.

decltype(&PostMessageW) real_post;
decltype(&EnumDisplaySettingsW) real_display_mode;
decltype(&ChangeDisplaySettingsExW) real_change_display_mode;

BOOL WINAPI post(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (window != HWND_BROADCAST)
        return real_post(window, message, wparam, lparam);
    const Timed timed{lap_of(HostCall::WakeDisplays), message};
    return real_post(window, message, wparam, lparam);
}

BOOL WINAPI display_mode(const wchar_t *device, DWORD index, DEVMODEW *mode)
{
    const Timed timed{lap_of(HostCall::DisplayMode)};
    return real_display_mode(device, index, mode);
}

LONG WINAPI change_display_mode(const wchar_t *device, DEVMODEW *mode, HWND window, DWORD flags, void *parameter)
{
    const Timed timed{lap_of(HostCall::DisplayMode), flags};
    return real_change_display_mode(device, mode, window, flags, parameter);
}

// Threads handing work to each other, and libraries loaded on the way.

decltype(&SleepConditionVariableCS) real_cond_wait;
decltype(&WakeConditionVariable) real_wake;
decltype(&WakeAllConditionVariable) real_wake_all;
decltype(&LoadLibraryW) real_load;
decltype(&MsiGetFileSignatureInformationW) real_check_signer;

BOOL WINAPI cond_wait(CONDITION_VARIABLE *variable, CRITICAL_SECTION *section, DWORD timeout)
{
    const Timed timed{Call::CondWait, timeout};
    return real_cond_wait(variable, section, timeout);
}

void WINAPI wake(CONDITION_VARIABLE *variable)
{
    const Timed timed{Call::Wake};
    real_wake(variable);
}

void WINAPI wake_all(CONDITION_VARIABLE *variable)
{
    const Timed timed{Call::Wake};
    real_wake_all(variable);
}

HMODULE WINAPI load(const wchar_t *name)
{
    const Timed timed{Call::Load};
    return real_load(name);
}

HRESULT WINAPI check_signer(const wchar_t *path, DWORD flags, PCCERT_CONTEXT *signer, BYTE *hash, DWORD *hash_size)
{
    const Timed timed{Call::CheckSigner};
    return real_check_signer(path, flags, signer, hash, hash_size);
}

void hook_dxgi()
{
    ComPtr<IDXGIFactory1> factory;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIOutput> output;
    if (FAILED(CreateDXGIFactory1(COM_OUT(factory))) || FAILED(factory->EnumAdapters(0, adapter.put())) ||
        FAILED(adapter->EnumOutputs(0, output.put())))
        contract_broken("DXGI has no output to time");
    real_create_swap_chain = hook_method(factory, FACTORY_CREATE_SWAP_CHAIN_FOR_HWND, create_swap_chain);
    real_duplicate = hook_method(output, OUTPUT_DUPLICATE_1, duplicate);
}

HRESULT WINAPI create_device(IDXGIAdapter *adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                             const D3D_FEATURE_LEVEL *levels, UINT level_count, UINT version, ID3D11Device **device,
                             D3D_FEATURE_LEVEL *level, ID3D11DeviceContext **context)
{
    once([] { hook_dxgi(); });
    const Timed timed{Call::CreateDevice};
    return real_create_device(adapter, type, software, flags, levels, level_count, version, device, level, context);
}

// The socket.

decltype(&WSASendMsg) real_send;
decltype(&WSAPoll) real_poll;
decltype(&WSAIoctl) real_ioctl;
LPFN_WSARECVMSG real_receive;

int WSAAPI send_message(SOCKET socket, WSAMSG *message, DWORD flags, DWORD *sent, WSAOVERLAPPED *overlapped,
                        LPWSAOVERLAPPED_COMPLETION_ROUTINE done)
{
    const Timed timed{Call::Send, counter_of(*message)};
    return real_send(socket, message, flags, sent, overlapped, done);
}

int WSAAPI poll(WSAPOLLFD *sockets, ULONG count, int timeout)
{
    Timed timed{Call::Poll};
    const int result = real_poll(sockets, count, timeout);
    if (result == 0)
        timed.value = static_cast<uint64_t>(timeout);
    return result;
}

int WSAAPI receive_message(SOCKET socket, WSAMSG *message, DWORD *received, WSAOVERLAPPED *overlapped,
                           LPWSAOVERLAPPED_COMPLETION_ROUTINE done)
{
    Timed timed{Call::Receive};
    const int result = real_receive(socket, message, received, overlapped, done);
    if (result == 0)
        timed.value = counter_of(*message);
    return result;
}

int WSAAPI ioctl(SOCKET socket, DWORD code, void *in, DWORD in_size, void *out, DWORD out_size, DWORD *size,
                 WSAOVERLAPPED *overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE done)
{
    const int result = real_ioctl(socket, code, in, in_size, out, out_size, size, overlapped, done);
    if (result == 0 && code == SIO_GET_EXTENSION_FUNCTION_POINTER && *static_cast<GUID *>(in) == GUID WSAID_WSARECVMSG)
        real_receive = std::exchange(*static_cast<LPFN_WSARECVMSG *>(out), receive_message);
    return result;
}

// The encoder and the decoder, whose entry points the program looks up.

decltype(&GetProcAddress) real_look_up;
decltype(&NvEncodeAPICreateInstance) real_create_encoder_api;
PNVENCENCODEPICTURE real_encode;
PNVENCLOCKBITSTREAM real_take_unit;
PNVENCINITIALIZEENCODER real_open_encoder;
PNVENCOPENENCODESESSIONEX real_open_session;
decltype(&avcodec_open2) real_open_decoder;
decltype(&WinHttpWebSocketSend) real_signal;
decltype(&avcodec_send_packet) real_decode;
decltype(&avcodec_receive_frame) real_take_picture;

NVENCSTATUS encode(void *encoder, NV_ENC_PIC_PARAMS *picture)
{
    const Timed timed{Call::Encode};
    return real_encode(encoder, picture);
}

NVENCSTATUS take_unit(void *encoder, NV_ENC_LOCK_BITSTREAM *lock)
{
    Timed timed{Call::TakeUnit};
    const NVENCSTATUS result = real_take_unit(encoder, lock);
    timed.value = lock->bitstreamSizeInBytes;
    return result;
}

NVENCSTATUS open_session(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS *parameters, void **encoder)
{
    const Timed timed{Call::OpenSession};
    return real_open_session(parameters, encoder);
}

int open_decoder(AVCodecContext *decoder, const AVCodec *codec, AVDictionary **options)
{
    const Timed timed{Call::OpenDecoder};
    return real_open_decoder(decoder, codec, options);
}

NVENCSTATUS open_encoder(void *encoder, NV_ENC_INITIALIZE_PARAMS *parameters)
{
    const Timed timed{Call::OpenEncoder};
    return real_open_encoder(encoder, parameters);
}

DWORD WINAPI signal(HINTERNET socket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type, void *buffer, DWORD size)
{
    const Timed timed{Call::Signal, size};
    return real_signal(socket, type, buffer, size);
}

NVENCSTATUS create_encoder_api(NV_ENCODE_API_FUNCTION_LIST *api)
{
    const NVENCSTATUS result = real_create_encoder_api(api);
    real_encode = std::exchange(api->nvEncEncodePicture, encode);
    real_take_unit = std::exchange(api->nvEncLockBitstream, take_unit);
    real_open_encoder = std::exchange(api->nvEncInitializeEncoder, open_encoder);
    real_open_session = std::exchange(api->nvEncOpenEncodeSessionEx, open_session);
    return result;
}

int decode(AVCodecContext *decoder, const AVPacket *unit)
{
    const Timed timed{Call::Decode, static_cast<uint64_t>(unit->size)};
    return real_decode(decoder, unit);
}

int take_picture(AVCodecContext *decoder, AVFrame *picture)
{
    const Timed timed{Call::TakePicture};
    return real_take_picture(decoder, picture);
}

template <typename Function>
FARPROC interpose(FARPROC found, Function *&real, Function *timed)
{
    real = std::bit_cast<Function *>(found);
    return std::bit_cast<FARPROC>(timed);
}

FARPROC WINAPI look_up(HMODULE module, const char *name)
{
    const FARPROC found = real_look_up(module, name);
    const std::string_view wanted = found && !IS_INTRESOURCE(name) ? name : "";
    if (wanted == "NvEncodeAPICreateInstance")
        return interpose(found, real_create_encoder_api, create_encoder_api);
    if (wanted == "WinHttpWebSocketSend")
        return interpose(found, real_signal, signal);
    if (wanted == "avcodec_open2")
        return interpose(found, real_open_decoder, open_decoder);
    if (wanted == "avcodec_send_packet")
        return interpose(found, real_decode, decode);
    if (wanted == "avcodec_receive_frame")
        return interpose(found, real_take_picture, take_picture);
    return found;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;

    sheet = reinterpret_cast<Sheet *>(map_named_file("RIG_STOPWATCH", sizeof(Sheet)).data());
    if (!sheet)
        contract_broken("the stopwatch needs RIG_STOPWATCH");
    real_create_device = hook_export(L"d3d11.dll", "D3D11CreateDevice", create_device);
    real_wait = hook_export(L"kernel32.dll", "WaitForSingleObjectEx", wait);
    real_send = hook_export(L"ws2_32.dll", "WSASendMsg", send_message);
    real_poll = hook_export(L"ws2_32.dll", "WSAPoll", poll);
    real_ioctl = hook_export(L"ws2_32.dll", "WSAIoctl", ioctl);
    real_dispatch = hook_export(L"user32.dll", "DispatchMessageW", dispatch);
    real_peek = hook_export(L"user32.dll", "PeekMessageW", peek);
    real_wait_forever = hook_export(L"kernel32.dll", "WaitForSingleObject", wait_forever);
    real_send_input = hook_export(L"user32.dll", "SendInput", send_input);
    real_arm = hook_export(L"kernel32.dll", "SetWaitableTimer", arm);
    real_look_up = hook_export(L"kernel32.dll", "GetProcAddress", look_up);
    real_post = hook_export(L"user32.dll", "PostMessageW", post);
    real_display_mode = hook_export(L"user32.dll", "EnumDisplaySettingsW", display_mode);
    real_change_display_mode = hook_export(L"user32.dll", "ChangeDisplaySettingsExW", change_display_mode);
    // The libraries that these load are bound before the locks are timed, so that no lock is timed inside them.
    real_encrypt = hook_export(L"bcrypt.dll", "BCryptEncrypt", encrypt);
    real_check_signer = hook_export(L"msi.dll", "MsiGetFileSignatureInformationW", check_signer);
    real_key_state = hook_export(L"user32.dll", "GetKeyState", key_state);
    real_key_states = hook_export(L"user32.dll", "GetKeyboardState", key_states);
    real_enter = hook_export(L"kernel32.dll", "EnterCriticalSection", enter);
    real_lock_exclusive = hook_export(L"kernel32.dll", "AcquireSRWLockExclusive", lock_exclusive);
    real_lock_shared = hook_export(L"kernel32.dll", "AcquireSRWLockShared", lock_shared);
    real_cond_wait = hook_export(L"kernel32.dll", "SleepConditionVariableCS", cond_wait);
    real_wake = hook_export(L"kernel32.dll", "WakeConditionVariable", wake);
    real_wake_all = hook_export(L"kernel32.dll", "WakeAllConditionVariable", wake_all);
    real_load = hook_export(L"kernel32.dll", "LoadLibraryW", load);
    return TRUE;
}
