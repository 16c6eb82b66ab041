"""The zip that `./dev package` makes, on a machine that has never seen the product."""

import filecmp
import re
import struct
import subprocess
import sys
import zipfile

from rig import operator
from rig.app import App
from rig.glass import Glass
from rig.paths import CHECKOUT, DIST, KEYS
from rig.wait import wait_until

# What docs/operating.md has an elevated prompt run after unpacking, but for the service, which the rig's capture does
# not reach: the program that the service starts runs without the stand-ins of tests/rig/standins/duplication.
INSTALL_STEPS = [
    ("reg", "add", r"HKLM\SOFTWARE\Morvek", "/f"),
    ("reg", "add", r"HKCR\morvek", "/v", "URL Protocol", "/f"),
    ("reg", "add", r"HKCR\morvek\shell\open\command", "/ve", "/d", r'"C:\Program Files\Morvek\morvekd.exe" "%1"', "/f"),
]


def test_the_package_is_signed_and_starts_on_a_clean_machine(new_machine, tmp_path):
    subprocess.run([sys.executable, CHECKOUT / "tools/package.py", tmp_path], check=True)
    zipfile.ZipFile(tmp_path / f"morvek-{operator.BUILD}.zip").extractall(tmp_path)
    folder = tmp_path / "Morvek"

    programs = [folder / name for name in ("morvekd.exe", "mservice.exe", "zuzud.exe")]
    drivers = [folder / "drivers" / name for name in ("display/qv.dll", "usb-audio-filter/morvekudeaudio.sys")]
    for binary in *programs, *drivers, folder / f"skel/morvekd-{operator.BUILD}.dll":
        subprocess.run(["osslsigncode", "verify", "-CAfile", KEYS / "release.crt", binary], check=True)
        kinds = subprocess.run(["wrestool", "--list", binary], check=True, capture_output=True, text=True).stdout
        assert "type=version" in kinds and ("--type=24" in kinds) == (binary in programs)
    for driver in drivers:
        setup = driver.with_suffix(".inf").read_text()
        version = re.search(r"^DriverVer = .*,([\d.]+)$", setup, re.M)[1]
        assert "@" not in setup and version.encode("utf-16-le") in driver.read_bytes()
    assert {"ffmpeg.txt", "opus.txt", "source-sans.txt"} <= {path.name for path in (folder / "licences").iterdir()}

    app = App(new_machine(), folder)
    app.data.rmdir()
    app.start().see("Forgot your password?")
    runtime = "deps/ffmpeg/4.2.3s"
    libraries = ["avcodec-58.dll", "avutil-56.dll"]
    assert filecmp.cmpfiles(folder / "skel" / runtime, app.data / runtime, libraries, shallow=False)[0] == libraries
    assert app.quit() == 0

    # A copy that an earlier installation left, signed with another key, gives way to the installed one.
    (app.data / runtime / libraries[0]).write_bytes(b"an earlier build")
    app.start().see("Forgot your password?")
    assert filecmp.cmpfiles(folder / "skel" / runtime, app.data / runtime, libraries, shallow=False)[0] == libraries
    assert app.quit() == 0


def test_an_installation_by_the_documented_steps_follows_the_published_build_and_lets_a_guest_in(
    new_machine, world, builds, tmp_path
):
    subprocess.run([sys.executable, CHECKOUT / "tools/package.py", tmp_path], check=True)
    subprocess.run([sys.executable, CHECKOUT / "tools/publish.py", tmp_path / "site", "release"], check=True)
    builds.publish_tree(tmp_path / "site")

    # Wine has no tar, so the archive is unpacked here, as `tar -xf` would.
    zipfile.ZipFile(tmp_path / f"morvek-{operator.BUILD}.zip").extractall(tmp_path)
    host = App(new_machine(), tmp_path / "Morvek", host_name="Studio")
    for step in INSTALL_STEPS:
        host.machine.run(*step)
    session = world.backend.open_session(world.owner)
    host.remember(session).start()
    wait_until(lambda: session.peer_id in world.backend.hosts, "the host to come online")
    wait_until(lambda: "/channel/release/appdata/windows/latest" in builds.requests, "a look for a newer build")

    guest = world.backend.add_user("Gus")
    world.backend.befriend(world.owner, guest)
    client = App(new_machine(), app_host=False).start().sign_in(guest).join(host, "Studio")
    with Glass(host.machine, client.machine) as glass:
        glass.carry(0x20C040)


def test_the_readme_opens_with_a_screenshot_and_the_two_commands():
    title, _, picture, _, *rest = (CHECKOUT / "README.md").read_text().splitlines()
    assert title == "# Morvek"
    png = (CHECKOUT / re.fullmatch(r"!\[.+\]\((docs/images/\w+\.png)\)", picture)[1]).read_bytes()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and struct.unpack(">II", png[16:24]) == (1280, 720)
    commands = [line.strip() for line in rest[: rest.index("")]]
    assert commands == ["./dev demo", "./dev test"]


# What Windows 7 SP1 with its platform update and the Universal C runtime offers a program at load time, by library.
# A library that is not here it lacks, and of those here it lacks the functions named, which Microsoft documents as
# new in a later Windows. The product's own libraries, and the runtime's api-ms-win-crt-* sets, are there too.
WINDOWS_7 = {
    "advapi32.dll": {"CveEventWrite", "EventSetInformation", "TraceQueryInformation"},
    "avrt.dll": set(),
    "bcrypt.dll": {"BCryptCreateMultiHash", "BCryptHash", "BCryptKeyDerivation", "BCryptProcessMultiOperations"},
    "cfgmgr32.dll": {"CM_MapCrToWin32Err", "CM_Register_Notification", "CM_Unregister_Notification"},
    "crypt32.dll": set(),
    "d3d11.dll": {"D3D11On12CreateDevice"},
    "dwmapi.dll": {"DwmRenderGesture", "DwmShowContact", "DwmTetherContact"},
    "dxgi.dll": {
        "CreateDXGIFactory2",
        "DXGIDeclareAdapterRemovalSupport",
        "DXGIDisableVBlankVirtualization",
        "DXGIGetDebugInterface1",
    },
    "gdi32.dll": {
        "D3DKMTEnumAdapters",
        "D3DKMTEnumAdapters2",
        "D3DKMTOpenAdapterFromLuid",
        "D3DKMTQueryVideoMemoryInfo",
    },
    "hid.dll": set(),
    "imm32.dll": set(),
    "iphlpapi.dll": {
        "GetIfEntry2Ex",
        "GetIpNetworkConnectionBandwidthEstimates",
        "GetNetworkConnectivityHint",
        "GetNetworkConnectivityHintForInterface",
        "NotifyNetworkConnectivityHintChange",
    },
    "kernel32.dll": {
        # Windows 7 has these three only with an update that its platform update does not bring.
        *("AddDllDirectory", "RemoveDllDirectory", "SetDefaultDllDirectories"),
        *("ClosePseudoConsole", "CopyFile2", "CreateFile2", "CreateFileMappingFromApp", "CreatePseudoConsole"),
        *("DeleteSynchronizationBarrier", "DiscardVirtualMemory", "EnterSynchronizationBarrier", "GetCurrentPackageId"),
        *("GetCurrentPackageFamilyName", "GetCurrentPackageFullName", "GetCurrentThreadStackLimits", "GetFirmwareType"),
        *("GetOverlappedResultEx", "GetPackageFamilyName", "GetProcessDefaultCpuSets", "GetProcessInformation"),
        *("GetProcessMitigationPolicy", "GetSystemCpuSetInformation", "GetSystemTimePreciseAsFileTime"),
        *("GetThreadDescription", "GetThreadInformation", "GetThreadSelectedCpuSets", "GetUserDefaultGeoName"),
        *("InitializeSynchronizationBarrier", "IsWow64Process2", "MapViewOfFileFromApp", "OfferVirtualMemory"),
        *("PrefetchVirtualMemory", "ReclaimVirtualMemory", "ResizePseudoConsole", "SetProcessDefaultCpuSets"),
        *("SetProcessInformation", "SetProcessMitigationPolicy", "SetThreadDescription", "SetThreadInformation"),
        *("SetThreadSelectedCpuSets",),
        *("AddResourceAttributeAce", "AddScopedPolicyIDAce", "CheckTokenMembershipEx", "ClosePackageInfo"),
        *("GetAppContainerAce", "GetAppContainerNamedObjectPath", "GetCachedSigningLevel", "GetPackageInfo"),
        *("GetFirmwareEnvironmentVariableExW", "GetMemoryErrorHandlingCapabilities", "GetPackagePath"),
        *("GetPackagesByPackageFamily", "GetTempPath2A", "GetTempPath2W", "OpenPackageInfoByFullName"),
        *("PackageFamilyNameFromId", "PackageFullNameFromId", "PackageIdFromFullName", "PssCaptureSnapshot"),
        *("PssDuplicateSnapshot", "PssFreeSnapshot", "PssQuerySnapshot", "PssWalkSnapshot", "QueryProtectedPolicy"),
        *("RegisterBadMemoryNotification", "SetCachedSigningLevel", "SetFirmwareEnvironmentVariableExW"),
        *("SetProtectedPolicy", "SetThreadpoolTimerEx", "SetThreadpoolWaitEx", "UnregisterBadMemoryNotification"),
    },
    "ksuser.dll": set(),
    "msi.dll": set(),
    "ncrypt.dll": set(),
    "ntdll.dll": {"RtlGetDeviceFamilyInfoEnum"},
    "ole32.dll": {"CoDecrementMTAUsage", "CoIncrementMTAUsage", "CoWaitForMultipleObjects"},
    "oleaut32.dll": set(),
    "powrprof.dll": {
        "PowerRegisterForEffectivePowerModeNotifications",
        "PowerRegisterSuspendResumeNotification",
        "PowerSettingRegisterNotification",
    },
    "propsys.dll": set(),
    "psapi.dll": set(),
    "sas.dll": set(),
    "secur32.dll": set(),
    "setupapi.dll": set(),
    "shell32.dll": set(),
    "shlwapi.dll": set(),
    "user32.dll": {
        *("AdjustWindowRectExForDpi", "AreDpiAwarenessContextsEqual", "CreateSyntheticPointerDevice"),
        *(
            "EnableMouseInPointer",
            "EnableNonClientDpiScaling",
            "GetAutoRotationState",
            "GetAwarenessFromDpiAwarenessContext",
        ),
        *("GetCurrentInputMessageSource", "GetDisplayAutoRotationPreferences", "GetDpiForSystem", "GetDpiForWindow"),
        *(
            "GetPointerCursorId",
            "GetPointerDevice",
            "GetPointerDeviceRects",
            "GetPointerDevices",
            "GetPointerFrameInfo",
        ),
        *("GetPointerFramePenInfo", "GetPointerFrameTouchInfo", "GetPointerInfo", "GetPointerInfoHistory"),
        *("GetPointerInputTransform", "GetPointerPenInfo", "GetPointerTouchInfo", "GetPointerType"),
        *(
            "GetRawPointerDeviceData",
            "GetSystemDpiForProcess",
            "GetSystemMetricsForDpi",
            "GetThreadDpiAwarenessContext",
        ),
        *("GetUnpredictedMessagePos", "GetWindowDpiAwarenessContext", "InitializeTouchInjection", "InjectTouchInput"),
        *("InjectSyntheticPointerInput", "IsImmersiveProcess", "IsMouseInPointerEnabled", "IsValidDpiAwarenessContext"),
        *("LogicalToPhysicalPointForPerMonitorDPI", "PhysicalToLogicalPointForPerMonitorDPI"),
        *("RegisterPointerDeviceNotifications", "RegisterPointerInputTarget", "SetDisplayAutoRotationPreferences"),
        *("SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext", "SkipPointerFrameMessages"),
        *("SystemParametersInfoForDpi", "UnregisterPointerInputTarget"),
        *("DestroySyntheticPointerDevice", "EvaluateProximityToPolygon", "EvaluateProximityToRect", "GetCIMSSM"),
        *("GetDialogControlDpiChangeBehavior", "GetDialogDpiChangeBehavior", "GetDpiAwarenessContextForProcess"),
        *("GetDpiFromDpiAwarenessContext", "GetPointerDeviceCursors", "GetPointerDeviceProperties"),
        *("GetPointerFrameInfoHistory", "GetPointerFramePenInfoHistory", "GetPointerFrameTouchInfoHistory"),
        *("GetPointerPenInfoHistory", "GetPointerTouchInfoHistory", "GetThreadDpiHostingBehavior"),
        *("GetWindowDpiHostingBehavior", "GetWindowFeedbackSetting", "InheritWindowMonitor", "IsWindowArranged"),
        *(
            "PackTouchHitTestingProximityEvaluation",
            "RegisterPointerInputTargetEx",
            "RegisterSuspendResumeNotification",
        ),
        *("RegisterTouchHitTestingWindow", "SetCoalescableTimer", "SetDialogControlDpiChangeBehavior"),
        *("SetDialogDpiChangeBehavior", "SetThreadDpiHostingBehavior", "SetWindowFeedbackSetting"),
        *("UnregisterPointerInputTargetEx", "UnregisterSuspendResumeNotification"),
    },
    "userenv.dll": {
        "CreateAppContainerProfile",
        "DeleteAppContainerProfile",
        "DeriveAppContainerSidFromAppContainerName",
    },
    "version.dll": set(),
    "windowscodecs.dll": set(),
    "winhttp.dll": {
        *("WinHttpCreateProxyResolver", "WinHttpFreeProxyResult", "WinHttpGetProxyForUrlEx", "WinHttpGetProxyResult"),
        *("WinHttpReadDataEx", "WinHttpResetAutoProxy", "WinHttpWebSocketClose", "WinHttpWebSocketCompleteUpgrade"),
        *("WinHttpWebSocketQueryCloseStatus", "WinHttpWebSocketReceive", "WinHttpWebSocketSend"),
        *("WinHttpWebSocketShutdown", "WinHttpAddRequestHeadersEx", "WinHttpQueryHeadersEx"),
        *("WinHttpQueryConnectionGroup", "WinHttpFreeQueryConnectionGroupResult"),
    },
    "winmm.dll": set(),
    "ws2_32.dll": {
        "GetAddrInfoExCancel",
        "GetAddrInfoExOverlappedResult",
        "GetHostNameW",
        "ProcessSocketNotifications",
    },
    "wtsapi32.dll": {"WTSEnableChildSessions", "WTSGetChildSessionId", "WTSIsChildSessionsEnabled", "WTSSetRenderHint"},
}
WINDOWS_7_SUBSYSTEM = 6, 1


def load_time_imports(binary):
    """The subsystem version that a PE file asks for, and the libraries that it imports, each with its functions."""
    listing = subprocess.run(["objdump", "-p", binary], check=True, capture_output=True, text=True).stdout
    subsystem = tuple(
        int(re.search(rf"^{part}SubsystemVersion\s+(\d+)", listing, re.M)[1]) for part in ("Major", "Minor")
    )
    imports, functions = {}, None
    for line in listing.splitlines():
        if library := re.match(r"\tDLL Name: (\S+)", line):
            functions = imports.setdefault(library[1].lower(), set())
        elif functions is not None and re.match(r"\t[0-9a-f]+\s", line):
            # The address, the ordinal or <none>, the hint and the name; or, for an import by ordinal, no name.
            _, ordinal, *_, name = line.split()
            functions.add(f"#{ordinal}" if name == "<none>" else name)
        elif not line.strip():
            functions = None
    return subsystem, imports


def test_every_program_starts_on_windows_7():
    drivers = {inf.stem for inf in DIST.glob("*.inf")}
    binaries = [path for path in DIST.rglob("*") if path.suffix in (".exe", ".dll") and path.stem not in drivers]
    own = {path.name.lower() for path in binaries}
    assert {"morvekd.exe", "mservice.exe", "zuzud.exe", f"morvekd-{operator.BUILD}.dll", "avcodec-58.dll"} <= own

    lacking = []
    for binary in binaries:
        subsystem, imports = load_time_imports(binary)
        name = binary.relative_to(DIST)
        if subsystem > WINDOWS_7_SUBSYSTEM:
            lacking.append(f"{name} asks for subsystem {subsystem}")
        for library, functions in imports.items():
            if library in own or library.startswith("api-ms-win-crt-"):
                continue
            if library not in WINDOWS_7:
                lacking.append(f"{name} imports {library}")
            elif newer := functions & WINDOWS_7[library]:
                lacking.append(f"{name} imports {', '.join(sorted(newer))} from {library}")
    assert not lacking


def test_without_what_windows_7_lacks_the_program_takes_its_fall_backs(new_machine):
    # Wine's own libraries need its shcore, so that one is left to the import tables.
    machine = new_machine()
    lacking = {"WINEDLLOVERRIDES": machine.env["WINEDLLOVERRIDES"] + ";d3d12,xinput1_4=d"}
    app = App(machine, client_renderer=4).start(env=lacking)
    app.see("Forgot your password?")
    assert "Failed to load full XInput 1.4 interface" in app.log
    assert "'d3d12.dll' or 'CreateDXGIFactory2' not found" in app.log
    assert app.quit() == 0
