#include "tesqua/json.h"

#include "tesqua/file.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Json, WritesWhatItReadInItsOwnForm)
{
    const std::pair<const char *, const char *> CASES[] = {
        {"[1, 2.5, -0, 1e2, 3000000000, 1e999]", "[1,2.5,0,100,3000000000,0]"},
        {R"({"a": 1, "a": {"b": []}})", R"({"a":{"b":[]}})"},
        {R"("\ud83d\ude00\/\u001F")", "\"\xF0\x9F\x98\x80/\\u001f\""},
        {R"("ends\u0000here")", R"("ends")"},
        {R"({"z":1,"Z":2,"a":3})", R"({"a":3,"z":1,"Z":2})"},
    };
    for (auto [text, written] : CASES)
        EXPECT_EQ(json_text(json_parse(text)), written);
}

TEST(Json, ReportsOneErrorAndNoneForBlankText)
{
    LogCapture log;
    EXPECT_FALSE(json_parse(" \r\n"));
    EXPECT_FALSE(json_parse("[1"));
    EXPECT_EQ(log.lines, Lines{"TSQ_JSONParse: Parse error at position 2"});

    EXPECT_FALSE(json_parse(R"("\ude00")"));
    EXPECT_FALSE(json_parse(R"("\ud83d\u0041")"));
    EXPECT_TRUE(json_parse(std::string(95, '1')));
    EXPECT_FALSE(json_parse(std::string(96, '1')));
}

TEST(Json, NestsAHundredThousandDeep)
{
    std::string opening, closing;
    for (int depth = 0; depth < 100'000; depth += 2) {
        opening += R"([{"k":)";
        closing += "}]";
    }
    std::string text = opening + "0" + closing;
    EXPECT_TRUE(json_text(Json{TSQ_JSONDuplicate(json_parse(text))}) == text);
    EXPECT_FALSE(json_parse(opening));
}

TEST(Json, GettersConvertAndCheckTheType)
{
    Json json = json_parse(R"({"even":2.5,"odd":3.5,"big":4000000000,"text":"abcd","flag":true})");
    EXPECT_EQ(json_int(json, "even"), 2);
    EXPECT_EQ(json_int(json, "odd"), 4);
    EXPECT_EQ(json_int(json, "big"), 0);
    EXPECT_EQ(json_uint(json, "big"), 4'000'000'000u);
    EXPECT_EQ(json_int(json, "flag"), std::nullopt);
    EXPECT_EQ(json_string(TSQ_JSONObjectGetItem(json, "missing"), "text"), std::nullopt);

    char exact[5], small[4];
    EXPECT_TRUE(json_copy_string(json, "text", exact));
    EXPECT_FALSE(json_copy_string(json, "text", small));
}

TEST(Json, ANodeHasOneOwner)
{
    LogCapture log;
    Json root{TSQ_JSONObjectCreate()};
    TSQ_JSON *array = json_set_array(root, "list", 3);
    Json item{TSQ_JSONNumberCreate(NAN)};

    EXPECT_FALSE(TSQ_JSONArraySetItem(array, 3, item));
    EXPECT_TRUE(TSQ_JSONArraySetItem(array, 1, item.release()));
    EXPECT_FALSE(TSQ_JSONObjectSetItem(root, "again", array));
    EXPECT_FALSE(TSQ_JSONArraySetItem(array, 0, root));

    TSQ_JSONDestroy(&array);
    EXPECT_EQ(log.lines, Lines{"TSQ_JSONDestroy: Attempted to destroy child item"});
    EXPECT_EQ(json_text(array), "[0]");

    EXPECT_TRUE(TSQ_JSONObjectSetItem(root, "list", nullptr));
    EXPECT_EQ(json_text(root), "{}");
}

TEST(Json, FilesAreIndented)
{
    const char *compact = R"({"a":[1,{}],"b":null})";
    ASSERT_TRUE(TSQ_JSONWriteFile("file.json", json_parse(compact)));
    EXPECT_EQ(read_file("file.json"), "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t}\n\t],\n\t\"b\": null\n}");
    EXPECT_EQ(json_text(Json{TSQ_JSONReadFile("file.json")}), compact);
    EXPECT_EQ(TSQ_JSONReadFile("missing.json"), nullptr);
}
