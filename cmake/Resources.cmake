# morvek_resources(TARGET DESCRIPTION)
# Gives a deliverable its version resource and, if it is a program, the manifest. A library lives by its program's.
function(morvek_resources target description)
    set(file_type VFT_DLL)
    set(manifest "")
    set(manifest_statement "")

    get_target_property(type ${target} TYPE)
    if(type STREQUAL EXECUTABLE)
        set(file_type VFT_APP)
        set(manifest ${PROJECT_SOURCE_DIR}/resources/program.manifest)
        set(manifest_statement "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${manifest}\"")
    endif()

    set(template ${PROJECT_SOURCE_DIR}/resources/version.rc.in)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
    file(READ ${template} text)
    string(CONFIGURE "${text}" text @ONLY)

    set(script ${MORVEK_GENERATED}/resources/${target}.rc)
    file(GENERATE OUTPUT ${script} CONTENT "${text}")
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${manifest}")
    target_sources(${target} PRIVATE ${script})
endfunction()
