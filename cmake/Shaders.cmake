# Shaders are kept as source, and compiled and embedded by the build.
find_program(MORVEK_GLSLANG NAMES glslang glslangValidator REQUIRED)

add_executable(hlslc EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tools/hlslc/main.cpp)
target_link_libraries(hlslc PRIVATE d3dcompiler)

# morvek_shaders(TARGET GROUP FOLDER SHADER...)
# Embeds shaders of the folder, which "embedded/GROUP.h" then declares. A shader is one of
#   FILE.hlsl:ENTRY        shader model 4 bytecode, named as the entry in capitals; that ends in _vs or _ps, its stage
#   FILE.vert, FILE.frag   SPIR-V, named FILE_VERT or FILE_FRAG in capitals
# Sources may include the folder's .inc files.
function(morvek_shaders target group folder)
    cmake_path(ABSOLUTE_PATH folder)
    file(GLOB includes CONFIGURE_DEPENDS ${folder}/*.inc)
    file(MAKE_DIRECTORY ${MORVEK_GENERATED}/shaders)

    set(embedded "")
    foreach(shader ${ARGN})
        if(shader MATCHES "^(.+):(.+_(vs|ps))$")
            set(source ${CMAKE_MATCH_1})
            set(name ${CMAKE_MATCH_2})
            set(output ${MORVEK_GENERATED}/shaders/${name}.dxbc)
            # Named as a target, the tool is run through CMAKE_CROSSCOMPILING_EMULATOR.
            set(tool hlslc)
            set(arguments ${source} ${name} ${CMAKE_MATCH_3}_4_0 ${output})
        else()
            set(source ${shader})
            string(REPLACE . _ name ${shader})
            set(output ${MORVEK_GENERATED}/shaders/${name}.spv)
            set(tool ${MORVEK_GLSLANG})
            set(arguments -V --quiet -o ${output} ${source})
        endif()
        add_custom_command(OUTPUT ${output} COMMAND ${tool} ${arguments} WORKING_DIRECTORY ${folder} VERBATIM
            DEPENDS ${tool} ${folder}/${source} ${includes})
        string(TOUPPER ${name} name)
        list(APPEND embedded ${name} ${output})
    endforeach()
    morvek_embed(${target} ${group} ${embedded})
endfunction()
