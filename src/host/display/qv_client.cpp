#include "host/display/qv_client.h"

#include "host/device_io.h"
#include "interfaces/qv_control.h"
#include "tesqua/thread.h"

#include <memory>
#include <vector>

struct QvClient {
    std::wstring path;
    UniqueFile device;
    std::vector<uint32_t> monitors; // The driver's index for each slot.
    Waitable stop;
    Thread keepalive;
};

namespace {

constexpr int32_t PING_INTERVAL_MS = 200;
// A driver that takes longer than these has stopped working. It answers a ping and the version at once. A change of
// the monitors waits its turn behind the pause after the last one, and behind the removal of every monitor of a client
// that went away, one pause each.
constexpr DWORD REQUEST_MAX_MS = 5'000;
constexpr DWORD CHANGE_MAX_MS = (QV_MONITOR_MAX + 2) * QV_SETTLE_MS;

int32_t qv_open_device(UniqueFile &device, std::wstring *opened_path = nullptr)
{
    const std::vector<std::wstring> paths = device_interface_paths(GUID_DEVINTERFACE_QV);
    for (const std::wstring &path : paths) {
        device = device_open(path);
        if (!device)
            continue;
        if (opened_path)
            *opened_path = path;
        return 0;
    }
    return paths.empty() ? QV_ERR_NO_DRIVER : QV_ERR_OPEN;
}

// On failure GetLastError() says why.
std::optional<uint32_t> ask(HANDLE device, uint32_t code)
{
    QvIoctlAnswer buffer;
    const DWORD limit = code == IOCTL_QV_MONITOR_ADD ? CHANGE_MAX_MS : REQUEST_MAX_MS;
    const std::optional<Bytes> answer = device_control(device, code, qv_write_input(), buffer, nullptr, limit);
    if (!answer)
        return std::nullopt;

    ByteReader in{*answer};
    const uint32_t value = in.u32le();
    SetLastError(in.ok() ? ERROR_SUCCESS : ERROR_INVALID_DATA);
    return in.ok() ? std::optional{value} : std::nullopt;
}

void qv_ping(const QvClient &client)
{
    device_control(client.device, IOCTL_QV_PING, qv_write_input(), {}, nullptr, REQUEST_MAX_MS);
}

void qv_keepalive_thread(QvClient &client)
{
    while (!client.stop.wait(PING_INTERVAL_MS))
        qv_ping(client);
}

} // namespace

bool QV_GetVersion(uint32_t &version)
{
    UniqueFile device;
    if (qv_open_device(device) != 0)
        return false;

    version = ask(device, IOCTL_QV_VERSION).value_or(version);
    return true;
}

int32_t QV_Connect(QvClient **address)
{
    *address = nullptr;
    auto client = std::make_unique<QvClient>();
    if (const int32_t error = qv_open_device(client->device, &client->path))
        return error;

    qv_ping(*client);
    client->keepalive = Thread{[&client = *client] { qv_keepalive_thread(client); }};
    *address = client.release();
    return 0;
}

void QV_Disconnect(QvClient **address)
{
    const std::unique_ptr<QvClient> client{std::exchange(*address, nullptr)};
    if (!client)
        return;

    // The watchdog takes whatever a failed request leaves behind.
    client->stop.signal();
    client->keepalive.join();
    for (uint32_t index : client->monitors)
        device_control(client->device, IOCTL_QV_MONITOR_REMOVE, qv_write_input(index), {}, nullptr, CHANGE_MAX_MS);
}

int32_t QV_DeviceAdd(QvClient &client)
{
    if (client.monitors.size() == QV_MONITOR_MAX)
        return QV_ERR_SLOTS_FULL;

    // The driver's "none is free" comes with a warning status, which fails the call.
    const std::optional<uint32_t> index = ask(client.device, IOCTL_QV_MONITOR_ADD);
    if (!index)
        return GetLastError() == ERROR_NO_MORE_ITEMS ? QV_ERR_DRIVER_FULL : QV_ERR_REQUEST;
    if (*index >= QV_MONITOR_MAX)
        return QV_ERR_DRIVER_FULL;

    client.monitors.push_back(*index);
    return static_cast<int32_t>(client.monitors.size() - 1);
}

const std::wstring &qv_device_path(const QvClient &client)
{
    return client.path;
}

std::span<const uint32_t> qv_connectors(const QvClient &client)
{
    return client.monitors;
}
