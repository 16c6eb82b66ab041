set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_SCAN_FOR_MODULES OFF)
set(CMAKE_CXX_FLAGS_RELEASE -O2)

add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# Members left out of a designated initialiser are meant to be zero.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Werror;-Wno-missing-field-initializers>")
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>")

# Static runtimes, address space randomisation and data execution prevention.
add_link_options(-static -fstack-protector-strong LINKER:--dynamicbase,--high-entropy-va,--nxcompat)
