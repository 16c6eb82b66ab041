#include "fuzz.h"
#include "tesqua/json.h"

void fuzz(Bytes input)
{
    if (Json json = json_parse(text_of(input))) {
        require(json_parse(json_text(json)));
        require(json_parse(json_text(json, JsonLayout::Indented)));
    }
}
