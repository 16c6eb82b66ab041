# How each dependency is cross-built. A recipe runs in its unpacked source and installs into $prefix.

cross_cmake() {
    cmake -S . -B out -G Ninja --toolchain "$checkout/cmake/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="-fstack-protector-strong ${CFLAGS:-}" \
        -DCMAKE_CXX_FLAGS=-fstack-protector-strong "$@"
    cmake --build out --target install
}

licence() { install -D -m 644 "$2" "$prefix/licences/$1.txt"; }

recipe_opus() {
    touch opus_buildtype.cmake
    # Left to itself the build puts -mavx on every file.
    cross_cmake -DAVX_SUPPORTED=0 -DHAVE_IMMINTRIN_H=0 -DHAVE_SMMINTRIN_H=0 \
        -DOPUS_X86_MAY_HAVE_SSE=OFF -DOPUS_X86_MAY_HAVE_SSE2=OFF
    licence opus COPYING
}

recipe_usrsctp() {
    cross_cmake -Dsctp_{werror,build_programs,debug,inet,inet6}=OFF
    licence usrsctp LICENSE.md
}

recipe_miniupnpc() {
    cross_cmake -DUPNPC_BUILD_{SHARED,TESTS,SAMPLE}=OFF
    licence miniupnpc LICENSE
}

# Compiled with the product, which sets its configuration.
recipe_imgui() {
    install -D -m 644 -t "$prefix/src/imgui" ./*.h imgui.cpp imgui_{draw,tables,widgets}.cpp
    licence imgui LICENSE.txt
}

recipe_onevpl() {
    cross_cmake -DBUILD_{SHARED_LIBS,TOOLS,EXAMPLES,TESTS,PREVIEW}=OFF -DINSTALL_EXAMPLE_CODE=OFF
    licence onevpl LICENSE
}

recipe_ffmpeg() {
    sed -i 's/--preprocessor "[^"]*"//' ffbuild/common.mak
    # Options apply in order, so the decoders are enabled after everything is disabled.
    ./configure --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32ucrt- \
        --disable-{static,everything,autodetect,programs,doc,network,debug} \
        --disable-{avformat,avdevice,avfilter,swscale,swresample,postproc} \
        --enable-{shared,w32threads} --enable-decoder=h264,hevc --extra-ldflags=-static
    make -j "$(nproc)" install
    licence ffmpeg COPYING.LGPLv2.1
}

recipe_ffnvcodec() {
    cp -r usr/include/ffnvcodec "$prefix/include/"
    licence ffnvcodec usr/share/doc/*/copyright
}

# For the rig's stand-ins only: it is under the GPL, and is linked into nothing that ships.
recipe_x264() {
    ./configure --prefix="$prefix" --host=x86_64-w64-mingw32 --cross-prefix=x86_64-w64-mingw32ucrt- \
        --enable-static --disable-{cli,opencl,interlaced} --bit-depth=8 --chroma-format=420
    make -j "$(nproc)" install
}

# The two below come from the root's own packages.

recipe_vulkan() {
    cp -r /usr/include/{vulkan,vk_video} "$prefix/include/"
    licence vulkan-headers /usr/share/doc/libvulkan-dev/copyright
}

recipe_googletest() {
    cp -r /usr/src/googletest/. .
    cross_cmake -Dgtest_disable_pthreads=ON
}
