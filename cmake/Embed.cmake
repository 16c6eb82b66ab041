# morvek_embed(TARGET GROUP NAME FILE [NAME FILE]...)
# Builds files, which may be outputs of the build, into a target. "embedded/GROUP.h" declares each as
# `extern const std::span<const uint8_t> NAME`. The bytes are 16-aligned and followed by a NUL.
function(morvek_embed target group)
    set(header "#pragma once\n\n#include <cstdint>\n#include <span>\n\n")
    set(source "#include \"${group}.h\"\n")
    set(files "")
    while(ARGN)
        list(POP_FRONT ARGN name file)
        cmake_path(ABSOLUTE_PATH file)
        list(APPEND files ${file})
        string(APPEND header "extern const std::span<const uint8_t> ${name};\n")
        string(APPEND source "
asm(R\"(.section .rdata,\"dr\"
.balign 16
${name}_begin: .incbin \"${file}\"
${name}_end: .byte 0
.text)\");
extern \"C\" const uint8_t ${name}_begin[], ${name}_end[];
const std::span<const uint8_t> ${name}{${name}_begin, ${name}_end};
")
    endwhile()

    set(stem ${MORVEK_GENERATED}/embedded/${group})
    file(CONFIGURE OUTPUT ${stem}.h CONTENT "${header}")
    file(CONFIGURE OUTPUT ${stem}.cpp CONTENT "${source}")
    target_sources(${target} PRIVATE ${stem}.cpp)
    set_source_files_properties(${stem}.cpp TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
