# The drawings under assets/, which the build renders. They borrow shapes from each other.
file(GLOB MORVEK_DRAWINGS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*.svg)

function(morvek_render output name width)
    cmake_path(GET output PARENT_PATH folder)
    file(MAKE_DIRECTORY ${folder})
    add_custom_command(OUTPUT ${output} DEPENDS ${MORVEK_DRAWINGS} VERBATIM
        COMMAND rsvg-convert --width ${width} --output ${output} ${PROJECT_SOURCE_DIR}/assets/${name}.svg)
endfunction()

# morvek_artwork(TARGET NAME WIDTH [NAME WIDTH]...)
# Builds assets/NAME.svg into a target as a PNG file, which "embedded/artwork.h" declares as ARTWORK_<NAME>.
function(morvek_artwork target)
    set(files "")
    while(ARGN)
        list(POP_FRONT ARGN name width)
        morvek_render(${MORVEK_GENERATED}/artwork/${name}.png ${name} ${width})
        string(TOUPPER ${name} symbol)
        list(APPEND files ARTWORK_${symbol} ${MORVEK_GENERATED}/artwork/${name}.png)
    endwhile()
    morvek_embed(${target} artwork ${files})
endfunction()

# Gives a program the product's icon, which its windows and its tray entry take from there.
function(morvek_program_icon target)
    set(folder ${MORVEK_GENERATED}/icon/${target})
    set(sizes "")
    foreach(width 16 20 24 32 48 64)
        morvek_render(${folder}/${width}.png icon ${width})
        list(APPEND sizes ${folder}/${width}.png)
    endforeach()
    morvek_render(${folder}/256.png icon 256)
    add_custom_command(OUTPUT ${folder}/icon.ico DEPENDS ${sizes} ${folder}/256.png VERBATIM
        COMMAND icotool --create --output ${folder}/icon.ico ${sizes} --raw ${folder}/256.png)

    file(CONFIGURE OUTPUT ${folder}/icon.rc CONTENT "1 ICON \"${folder}/icon.ico\"\n")
    target_sources(${target} PRIVATE ${folder}/icon.rc)
    set_source_files_properties(${folder}/icon.rc PROPERTIES OBJECT_DEPENDS ${folder}/icon.ico)
endfunction()
