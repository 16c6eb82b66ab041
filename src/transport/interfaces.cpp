#include "transport/interfaces.h"

#include "tesqua/own.h"
#include "tesqua/text.h"
#include "transport/winsock_address.h"

#include <iphlpapi.h>

#include <algorithm>

namespace {

constexpr size_t INTERFACES_MAX = 8;
constexpr int LIST_TRIES = 3; // the list may grow between asking for its size and fetching it

// Interface types that MinGW's headers lack.
constexpr IFTYPE TYPE_WIMAX = 237;
constexpr IFTYPE TYPE_MOBILE_GSM = 243;
constexpr IFTYPE TYPE_MOBILE_CDMA = 244;
constexpr IFTYPE WIRELESS_TYPES[] = {IF_TYPE_IEEE80211, TYPE_WIMAX, TYPE_MOBILE_GSM, TYPE_MOBILE_CDMA};

constexpr IFTYPE NOT_LAN_TYPES[] = {IF_TYPE_SOFTWARE_LOOPBACK, IF_TYPE_TUNNEL, IF_TYPE_PPP};

constexpr NDIS_MEDIUM WIRELESS_MEDIA[] = {NdisMediumWirelessWan, NdisMediumNative802_11, NdisMediumWiMAX};

constexpr NDIS_PHYSICAL_MEDIUM WIRELESS_PHYSICAL_MEDIA[] = {
    NdisPhysicalMediumWirelessLan, NdisPhysicalMediumWirelessWan, NdisPhysicalMediumNative802_11,
    NdisPhysicalMediumBluetooth,   NdisPhysicalMediumWiMax,       NdisPhysicalMediumIrda,
};

bool is_wireless(const MIB_IF_ROW2 &row)
{
    return std::ranges::count(WIRELESS_TYPES, row.Type) || std::ranges::count(WIRELESS_MEDIA, row.MediaType) ||
           std::ranges::count(WIRELESS_PHYSICAL_MEDIA, row.PhysicalMediumType);
}

// The slower direction, of those that are known.
float speed_mbps(const MIB_IF_ROW2 &row)
{
    const ULONG64 receive = row.ReceiveLinkSpeed, transmit = row.TransmitLinkSpeed;
    return static_cast<float>(receive == 0 || (transmit != 0 && receive > transmit) ? transmit : receive) / 1e6f;
}

std::optional<DWORD> default_route_interface()
{
    for (ADDRESS_FAMILY family : {AF_INET, AF_INET6}) {
        SOCKADDR_INET any{};
        any.si_family = family;
        if (DWORD index; GetBestInterfaceEx(reinterpret_cast<sockaddr *>(&any), &index) == NO_ERROR)
            return index;
    }
    return std::nullopt;
}

std::vector<IP_ADAPTER_ADDRESSES> ipv4_adapters()
{
    constexpr ULONG FLAGS =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS;
    std::vector<IP_ADAPTER_ADDRESSES> storage;
    ULONG size = 0;
    for (int i = 0; i < LIST_TRIES; i++) {
        const ULONG result = GetAdaptersAddresses(AF_INET, FLAGS, nullptr, storage.data(), &size);
        if (result == NO_ERROR)
            return storage;
        if (result != ERROR_BUFFER_OVERFLOW)
            break;
        storage.resize(size / sizeof(IP_ADAPTER_ADDRESSES) + 1);
    }
    return {};
}

// A peer on the same network can reach the adapter only when it is up and leads to a network with a router. Virtual
// switches for local machines and host-only networks have none, and tunnels lead to somebody else's network.
bool leads_to_lan(const IP_ADAPTER_ADDRESSES &adapter)
{
    return adapter.OperStatus == IfOperStatusUp && adapter.FirstGatewayAddress &&
           !std::ranges::count(NOT_LAN_TYPES, adapter.IfType);
}

} // namespace

std::vector<NetworkInterface> nat_best_interface()
{
    Unique<MIB_IF_TABLE2 *, FreeMibTable> table;
    if (GetIfTable2Ex(MibIfTableNormal, table.put()) != NO_ERROR)
        return {};

    const auto best = default_route_interface();
    std::vector<NetworkInterface> found;
    for (const MIB_IF_ROW2 &row : std::span{table->Table, table->NumEntries}) {
        if (found.size() < INTERFACES_MAX && (!best || row.InterfaceIndex == *best))
            found.push_back(
                {narrow(row.Alias), row.InterfaceIndex, narrow(row.Description), is_wireless(row), speed_mbps(row)});
    }
    return found;
}

std::vector<IpAddress> lan_addresses()
{
    const auto adapters = ipv4_adapters();
    std::vector<IpAddress> addresses;
    for (auto *adapter = adapters.empty() ? nullptr : adapters.data(); adapter; adapter = adapter->Next) {
        if (!leads_to_lan(*adapter))
            continue;
        for (auto *unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            if (const IpAddress ip = ip_from(unicast->Address.lpSockaddr); ip.is_private_v4())
                addresses.push_back(ip);
        }
    }
    return addresses;
}
