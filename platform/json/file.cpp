#include "tesqua/file.h"

#include "tesqua/json.h"

TSQ_JSON *TSQ_JSONReadFile(const char *path)
{
    Heap<char> text{static_cast<char *>(TSQ_ReadFile(path, nullptr))};
    return TSQ_JSONParse(text);
}

bool TSQ_JSONWriteFile(const char *path, const TSQ_JSON *json)
{
    std::string text = json_text(json, JsonLayout::Indented);
    return TSQ_WriteFile(path, text.data(), text.size());
}
