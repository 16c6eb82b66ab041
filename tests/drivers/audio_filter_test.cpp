// The signed morvekudeaudio.sys between a class driver, played by the tests, and a bus.

#include "kernel.h"
#include "kernel_image.h"
#include "umdf/objects.h"

#include <initguid.h>
#include <usb.h>
#include <ddk/usbbusif.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using BusInterface = USB_BUS_INTERFACE_USBDI_V1;
using Events = std::vector<std::string>;

struct Bus {
    int references;
    NTSTATUS time_status;
    URB *submitted;
    BOOLEAN high_speed;
};

Bus &bus_of(void *context)
{
    return *static_cast<Bus *>(context);
}

NTSTATUS answer_query(Bus &bus, const IO_STACK_LOCATION &request)
{
    const auto &query = request.Parameters.QueryInterface;
    EXPECT_TRUE(request.MajorFunction == IRP_MJ_PNP && request.MinorFunction == IRP_MN_QUERY_INTERFACE);
    EXPECT_TRUE(*query.InterfaceType == USB_BUS_INTERFACE_USBDI_GUID && query.Version == 1 && query.Size == 72);
    EXPECT_EQ(query.Interface->Context, nullptr);

    *reinterpret_cast<BusInterface *>(query.Interface) = {
        72,
        1,
        &bus,
        [](void *context) { bus_of(context).references++; },
        [](void *context) { bus_of(context).references--; },
        [](void *, USBD_VERSION_INFORMATION *version, ULONG *capabilities) {
            version->USBDI_Version = 0x600;
            *capabilities = 5;
        },
        [](void *context, ULONG *frame) {
            if (frame)
                *frame = 1234;
            return bus_of(context).time_status;
        },
        [](void *context, URB *urb) { return bus_of(context).submitted = urb, STATUS_DEVICE_BUSY; },
        [](void *, ULONG level, void *buffer, ULONG *size, ULONG *actual_size) {
            *static_cast<ULONG *>(buffer) = level;
            *actual_size = *size * 2;
            return STATUS_BUFFER_TOO_SMALL;
        },
        [](void *context) { return bus_of(context).high_speed; }};
    bus.references++;
    return STATUS_SUCCESS;
}

struct Query {
    GUID type = USB_BUS_INTERFACE_USBDI_GUID;
    USHORT size = sizeof(BusInterface);
    USHORT version = 1;
};

struct AudioFilter : testing::Test {
    Bus bus{};
    DMFBUSCHILDDEVICE child;

    void SetUp() override
    {
        ASSERT_EQ(kernel_start_driver(), STATUS_SUCCESS);
        kernel.bus = std::bind_front(answer_query, std::ref(bus));
        ASSERT_EQ(add_child(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        WdfObjectDelete(driver);
        EXPECT_EQ(kernel.events.front() + kernel.events.back(), "12");
        EXPECT_EQ(std::tie(kernel.allocations, kernel.providers, tracing), std::tuple(0, 0, 0));
    }

    NTSTATUS add_child()
    {
        make_object<Object>(&child, nullptr, driver);
        return kernel.filter.EvtDeviceAdd(nullptr, child);
    }

    // None when the filter passed the request on, which it must have left as it was.
    std::optional<BusInterface> ask(Query query = {})
    {
        std::array<BusInterface, 2> room{};
        IO_STACK_LOCATION stack{IRP_MJ_PNP, IRP_MN_QUERY_INTERFACE};
        stack.Parameters.QueryInterface = {&query.type, query.size, query.version,
                                           reinterpret_cast<INTERFACE *>(&room)};
        IRP request = make_request(&stack);
        request.IoStatus.Status = STATUS_NOT_SUPPORTED;

        const bool handled = kernel.filter.EvtDeviceQueryInterface(child, &request);
        EXPECT_EQ(request.IoStatus.Status, handled ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED);
        EXPECT_EQ(room[handled].Size, 0);
        return handled ? std::optional{room[0]} : std::nullopt;
    }
};

TEST_F(AudioFilter, OnlyAnUnsupportedBusTimeBecomesFrameZero)
{
    const BusInterface usb = ask().value();
    for (auto [below, above, expected_frame] : {std::tuple{STATUS_NOT_SUPPORTED, STATUS_SUCCESS, 0u},
                                                {STATUS_SUCCESS, STATUS_SUCCESS, 1234u},
                                                {STATUS_DEVICE_BUSY, STATUS_DEVICE_BUSY, 1234u}}) {
        bus.time_status = below;
        ULONG frame = 99;
        EXPECT_EQ(usb.QueryBusTime(usb.BusContext, &frame), above);
        EXPECT_EQ(frame, expected_frame);
        EXPECT_EQ(usb.QueryBusTime(usb.BusContext, nullptr), below);
    }
}

TEST_F(AudioFilter, EveryOtherCallReachesTheChildsOwnBus)
{
    kernel.bus_defers = true;
    const BusInterface usb = ask({.size = 2 * sizeof usb}).value();
    EXPECT_TRUE(usb.Size == 72 && usb.Version == 1 && usb.BusContext == child);

    Bus other{.high_speed = TRUE};
    kernel.bus = std::bind_front(answer_query, std::ref(other));
    add_child();
    const BusInterface other_usb = ask().value();
    EXPECT_TRUE(other_usb.IsDeviceHighSpeed(other_usb.BusContext));
    EXPECT_FALSE(usb.IsDeviceHighSpeed(usb.BusContext));

    usb.InterfaceReference(usb.BusContext);
    other_usb.InterfaceDereference(other_usb.BusContext);
    EXPECT_EQ(std::tie(bus.references, other.references), std::tuple(2, 0));

    USBD_VERSION_INFORMATION version;
    ULONG capabilities, level, size = 21, actual_size;
    URB urb;
    usb.GetUSBDIVersion(usb.BusContext, &version, &capabilities);
    EXPECT_EQ(usb.SubmitIsoOutUrb(usb.BusContext, &urb), STATUS_DEVICE_BUSY);
    EXPECT_EQ(usb.QueryBusInformation(usb.BusContext, 7, &level, &size, &actual_size), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::tie(version.USBDI_Version, capabilities, bus.submitted, level, actual_size),
              std::tuple(0x600u, 5u, &urb, 7u, 42u));
}

TEST_F(AudioFilter, OtherQueriesAndFailuresPassDown)
{
    for (Query query : {Query{.version = 0}, {.version = 2}, {.version = 3}, {.type = {}}, {.size = 71}})
        EXPECT_FALSE(ask(query));

    kernel_irql = DISPATCH_LEVEL;
    EXPECT_FALSE(ask());
    kernel_irql = PASSIVE_LEVEL;

    kernel.out_of_memory = true;
    EXPECT_FALSE(ask());
    kernel.out_of_memory = false;
    EXPECT_EQ(bus.references, 0);

    kernel.bus = [](const IO_STACK_LOCATION &) { return STATUS_NOT_SUPPORTED; };
    for (bool defers : {false, true}) {
        kernel.bus_defers = defers;
        EXPECT_FALSE(ask());
    }
}

TEST_F(AudioFilter, AChildWithoutAContextIsLeftAlone)
{
    inject_failure("WdfObjectAllocateContext", STATUS_NO_MEMORY);
    EXPECT_EQ(add_child(), STATUS_NO_MEMORY);
    inject_failure("WdfObjectAllocateContext", STATUS_SUCCESS);

    EXPECT_EQ(kernel.events.back(), "3 EvtChildDeviceAdded WdfObjectAllocateContext");
    EXPECT_FALSE(ask());
}

TEST(AudioFilterStart, AFailureIsReportedAndUndone)
{
    for (std::string call : {"WdfDriverCreate", "DMF_BusFilter_Initialize"}) {
        inject_failure(call, STATUS_NO_MEMORY);
        EXPECT_EQ(kernel_start_driver(), STATUS_NO_MEMORY);
        inject_failure(call, STATUS_SUCCESS);

        EXPECT_EQ(kernel.events, Events{"3 DriverEntry " + call});
        EXPECT_EQ(std::tie(kernel.providers, tracing), std::tuple(0, 0));
    }
}

} // namespace
