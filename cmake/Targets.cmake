# morvek_floor(NAME FOLDER [ON floor...] [LINK library...] [EXCEPT source...])
# A static library of every source under the folder that no floor below it has taken.
function(morvek_floor name folder)
    cmake_parse_arguments(arg "" "" "ON;LINK;EXCEPT" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    get_property(taken GLOBAL PROPERTY MORVEK_FLOOR_SOURCES)
    list(TRANSFORM arg_EXCEPT PREPEND ${PROJECT_SOURCE_DIR}/)
    list(REMOVE_ITEM sources ${taken} ${arg_EXCEPT} "")
    set_property(GLOBAL APPEND PROPERTY MORVEK_FLOOR_SOURCES ${sources})

    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES MORVEK_FOLDER ${folder})
    target_link_libraries(${name} PUBLIC ${arg_ON} ${arg_LINK})
    add_dependencies(${name} floors)
    morvek_stands_on(${folder} ${arg_ON})
endfunction()

# morvek_stands_on(FOLDER floor...)
# Declares the floors from which the sources under the folder may include. A floor declares its own.
function(morvek_stands_on folder)
    list(TRANSFORM ARGN REPLACE ".+" "$<TARGET_PROPERTY:\\0,MORVEK_FOLDER>")
    list(JOIN ARGN , below)
    set_property(GLOBAL APPEND PROPERTY MORVEK_FLOORS ${folder}=${below})
endfunction()

# Adds the target on which every floor waits: it checks that includes run only down the floors declared so far.
function(morvek_check_floors)
    get_property(floors GLOBAL PROPERTY MORVEK_FLOORS)
    add_custom_target(floors ALL python3 tools/check_floors.py ${floors}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "Checking the floors" VERBATIM)
endfunction()

# Everything in build/dist.
add_custom_target(dist ALL)

# morvek_sign(NAME INPUT OUTPUT)
# Adds the target NAME, which writes a signed copy of INPUT (a file or a target) to OUTPUT under build/dist.
function(morvek_sign name input output)
    set(file ${input})
    if(TARGET ${input})
        set(file $<TARGET_FILE:${input}>)
    endif()
    set(output ${MORVEK_DIST}/${output})
    cmake_path(GET output PARENT_PATH folder)
    add_custom_command(OUTPUT ${output} DEPENDS ${input} ${MORVEK_SIGNING_CERTIFICATE} VERBATIM
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
        COMMAND osslsigncode sign -h sha256 -certs ${MORVEK_SIGNING_CERTIFICATE} -key ${MORVEK_SIGNING_KEY}
            -in ${file} -out ${output})
    add_custom_target(${name} DEPENDS ${output})
    add_dependencies(dist ${name})
endfunction()

# Writes the operator's settings as a header, with CMake's lists turned into those of C++.
function(morvek_operator_header output)
    list(GET MORVEK_ENVIRONMENTS 0 MORVEK_PRODUCTION_DOMAIN)
    foreach(texts MORVEK_ENVIRONMENTS MORVEK_REDIRECT_HOSTS MORVEK_RELEASE_SIGNERS MORVEK_STAGING_SIGNERS)
        list(TRANSFORM ${texts} REPLACE ".+" "\"\\0\"")
        list(JOIN ${texts} ", " ${texts})
    endforeach()
    list(JOIN MORVEK_PRIVILEGED_USER_IDS ", " MORVEK_PRIVILEGED_USER_IDS)
    configure_file(cmake/operator.h.in ${output} @ONLY)
endfunction()

# morvek_skel(NAME LIBRARY)
# Adds the target NAME, which fills build/dist/skel, the seed of a new data folder, from a signed main library there.
function(morvek_skel name library)
    set(appdata ${MORVEK_DIST}/skel/appdata.json)
    add_custom_command(OUTPUT ${appdata} DEPENDS ${MORVEK_DIST}/${library} VERBATIM
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=${MORVEK_DIST}/${library} -DFOLDER=${MORVEK_DIST}/skel
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteSkel.cmake)
    add_custom_target(${name} DEPENDS ${appdata})
    add_dependencies(dist ${name})
endfunction()
