// Converts the file "in" to the file "out": codec_probe json | decode | icon | png WIDTH HEIGHT | jpeg WIDTH HEIGHT.
// JSON is taken line by line, and a line that does not parse comes out empty.
#include "tesqua/file.h"
#include "tesqua/image.h"
#include "tesqua/json.h"

#include <cstdio>
#include <sstream>

namespace {

bool rewrite_json(const std::string &input)
{
    std::istringstream lines{input};
    std::string output;
    for (std::string line; std::getline(lines, line); output += '\n') {
        if (Json json = json_parse(line))
            output += json_text(json);
    }
    return TSQ_WriteFile("out", output.data(), output.size());
}

} // namespace

int main(int argc, char **argv)
{
    std::string_view mode = argv[1];
    std::string input = read_file("in").value_or("");
    if (mode == "json")
        return rewrite_json(input) ? 0 : 1;

    uint32_t width = argc > 3 ? atoi(argv[2]) : 0;
    uint32_t height = argc > 3 ? atoi(argv[3]) : 0;
    size_t size = 0;
    Heap<void> output;

    if (mode == "png" || mode == "jpeg") {
        auto method = mode == "png" ? TSQ_ImageCompression::Png : TSQ_ImageCompression::Jpeg;
        output.reset(TSQ_CompressImage(method, input.data(), width, height, &size));
    } else {
        output.reset(mode == "icon" ? TSQ_GetProgramIcon("in", &width, &height)
                                    : TSQ_DecompressImage(input.data(), input.size(), &width, &height));
        size = size_t{width} * height * 4;
    }

    printf("%ux%u %s\n", width, height, TSQ_GetLog());
    return !output || TSQ_WriteFile("out", output, size) ? 0 : 1;
}
