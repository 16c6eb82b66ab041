# The dependencies, which are built beforehand (tools/workshop/) and found under one prefix.
set(MORVEK_DEPENDENCIES "" CACHE PATH "Where the dependencies are installed")
set(MORVEK_FONTS /usr/share/fonts CACHE PATH "Where the font packages are installed")
include_directories(SYSTEM ${MORVEK_DEPENDENCIES}/include)

# Only what a binary calls ends up in its import table. Windows 7 has no d3d12, shcore or xinput1_4, which are
# therefore loaded at run time and left out here (tests/system/test_package.py reads the import tables).
add_library(windows INTERFACE)
target_link_libraries(windows INTERFACE
    avrt bcrypt cfgmgr32 crypt32 d3d11 dwmapi dxgi dxguid hid imm32 iphlpapi ksuser mfuuid msi ncrypt ntdll ole32
    oleaut32 powrprof propsys psapi secur32 setupapi shlwapi strmiids userenv uuid version windowscodecs winhttp winmm
    ws2_32 wtsapi32)

function(morvek_dependency name library)
    add_library(${name} STATIC IMPORTED)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${MORVEK_DEPENDENCIES}/lib/lib${library}.a)
    target_compile_definitions(${name} INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${ARGN}>")
    target_link_libraries(${name} INTERFACE windows)
endfunction()

morvek_dependency(opus opus)
morvek_dependency(usrsctp usrsctp "SCTP_STDINT_INCLUDE=<stdint.h$<ANGLE-R>")
morvek_dependency(miniupnpc miniupnpc MINIUPNP_STATICLIB)
morvek_dependency(onevpl vpl)
morvek_dependency(x264 x264)
morvek_dependency(gtest gtest)
morvek_dependency(gtest_main gtest_main)

file(GLOB imgui_sources ${MORVEK_DEPENDENCIES}/src/imgui/*.cpp)
add_library(imgui STATIC ${imgui_sources})
target_include_directories(imgui SYSTEM PUBLIC ${MORVEK_DEPENDENCIES}/src/imgui)
target_compile_definitions(imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_DISABLE_WIN32_FUNCTIONS)
target_compile_options(imgui PRIVATE -w)
