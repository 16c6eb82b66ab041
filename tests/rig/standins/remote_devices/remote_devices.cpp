// Devices whose drivers are written in Python (rig/remote_devices.py). RIG_DEVICES lists them as "{interface
// class}=port ...". Each has one connection, on which every message is five little-endian words and as many bytes as
// the last one says.

#include "emulated_device.h"
#include "hook.h"

#include <winsock2.h>
#include <objbase.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct ToDriver {
    uint32_t file;
    uint32_t id; // 0 when the handle has been closed.
    uint32_t code;
    uint32_t output_size;
    uint32_t size;
};

struct FromDriver {
    uint32_t id; // 0 to set the event that the bytes name.
    uint32_t error;
    uint32_t unused[2];
    uint32_t size;
};

class Link {
public:
    explicit Link(uint16_t port) : port_{port} {}

    void control(DeviceRequest request)
    {
        std::lock_guard lock{lock_};
        waiting_[++last_id_] = std::move(request.complete);
        send_message({request.file, last_id_, request.code, static_cast<uint32_t>(request.output_size)}, request.input);
    }

    void close(uint32_t file)
    {
        std::lock_guard lock{lock_};
        send_message({file}, {});
    }

private:
    void connect_once()
    {
        if (socket_ != INVALID_SOCKET)
            return;

        WSADATA winsock;
        WSAStartup(MAKEWORD(2, 2), &winsock);
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port_)};
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            contract_broken("no driver listens on port %u", port_);

        const BOOL on = TRUE;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        std::thread{&Link::serve, this}.detach();
    }

    void send_message(ToDriver head, Bytes data)
    {
        connect_once();
        head.size = static_cast<uint32_t>(data.size());
        std::string message{reinterpret_cast<const char *>(&head), sizeof head};
        message += text_of(data);
        send(socket_, message.data(), static_cast<int>(message.size()), 0);
    }

    bool receive(void *buffer, size_t size)
    {
        for (size_t filled = 0; filled < size;) {
            const int count = recv(socket_, static_cast<char *>(buffer) + filled, static_cast<int>(size - filled), 0);
            if (count <= 0)
                return false;
            filled += count;
        }
        return true;
    }

    void serve()
    {
        for (FromDriver head; receive(&head, sizeof head);) {
            std::string data(head.size, '\0');
            receive(data.data(), data.size());

            std::unique_lock lock{lock_};
            auto request = waiting_.extract(head.id);
            lock.unlock();
            if (request) {
                request.mapped()(head.error, bytes_of(data));
            } else if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, data.c_str())) {
                SetEvent(event);
                CloseHandle(event);
            }
        }
    }

    const uint16_t port_;
    std::mutex lock_;
    SOCKET socket_ = INVALID_SOCKET;
    uint32_t last_id_ = 0;
    std::map<uint32_t, decltype(DeviceRequest::complete)> waiting_;
};

void install()
{
    const wchar_t *text = _wgetenv(L"RIG_DEVICES");
    wchar_t name[40];
    unsigned short port;
    for (int length; text && swscanf(text, L" %38l[^=]=%hu%n", name, &port, &length) == 2; text += length) {
        GUID interface_class;
        if (FAILED(IIDFromString(name, &interface_class)))
            contract_broken("%ls is no interface class", name);

        auto *link = new Link{port};
        emulate_device({.interface_class = interface_class,
                        .control = std::bind_front(&Link::control, link),
                        .close = std::bind_front(&Link::close, link)});
    }
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        install();
    return TRUE;
}
