// hlslc SOURCE ENTRY PROFILE OUTPUT: compiles one HLSL shader to bytecode with the system's compiler, for the build.
#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "Usage: hlslc SOURCE ENTRY PROFILE OUTPUT\n");
        return 2;
    }
    const char *source_path = argv[1], *entry = argv[2], *profile = argv[3], *output_path = argv[4];

    std::stringstream source;
    if (!(source << std::ifstream{source_path, std::ios::binary}.rdbuf())) {
        std::fprintf(stderr, "%s: cannot be read\n", source_path);
        return 1;
    }

    ID3DBlob *bytecode = nullptr;
    ID3DBlob *messages = nullptr;
    const HRESULT result =
        D3DCompile(source.view().data(), source.view().size(), source_path, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                   entry, profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &bytecode, &messages);
    if (messages)
        std::fputs(static_cast<const char *>(messages->GetBufferPointer()), stderr);
    if (FAILED(result)) {
        std::fprintf(stderr, "%s: %s failed with HRESULT 0x%lX\n", source_path, entry, result);
        return 1;
    }

    std::ofstream output{output_path, std::ios::binary};
    output.write(static_cast<const char *>(bytecode->GetBufferPointer()),
                 static_cast<std::streamsize>(bytecode->GetBufferSize()));
    if (!output.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", output_path);
        return 1;
    }
    return 0;
}
