#include "tesqua/text.h"

#include "tesqua/memory.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Memory, ScratchRingWrapsWholeRequestsAndCutsLongCopies)
{
    char *start = static_cast<char *>(tsq_tlocal(TSQ_SCRATCH_SIZE));
    memset(tsq_tlocal(8000), 'x', 8000);
    EXPECT_EQ(tsq_tlocal(200), start);
    EXPECT_EQ(start[199], '\0');
    EXPECT_EQ(start[200], 'x');

    const char *cut = TSQ_SprintfTLocal("%s", std::string(20'000, 'y').c_str());
    EXPECT_EQ(cut, std::string(8191, 'y'));
    EXPECT_EQ(tsq_tlocal_strcpy(cut + 1), std::string(8190, 'y'));
}

TEST(Memory, SortIsStable)
{
    using Record = std::pair<int, int>;
    std::vector<Record> records;
    for (int i = 0; i < 100; i++)
        records.emplace_back(i * 7 % 5, i);

    TSQ_Sort(records.data(), records.size(), sizeof(Record), [](const void *a, const void *b) {
        return static_cast<const Record *>(a)->first - static_cast<const Record *>(b)->first;
    });
    EXPECT_TRUE(std::ranges::is_sorted(records));
}

TEST(Text, BoundedCopiesSayWhatDidNotFit)
{
    char text[8] = "abc";
    EXPECT_EQ(TSQ_Strcat(text, sizeof text, "defgh"), 9u);
    EXPECT_STREQ(text, "abc");
    TSQ_Strcat(text, sizeof text, "defg");
    EXPECT_STREQ(text, "abcdefg");

    EXPECT_TRUE(copy_text(text, "1234567"));
    EXPECT_FALSE(copy_text(text, "abcdefgh"));
    EXPECT_STREQ(text, "abcdefg");
}

TEST(Text, SearchesAndSplits)
{
    EXPECT_EQ(TSQ_Strcasecmp("MoRvEk", "morvek"), 0);
    EXPECT_LT(TSQ_Strcasecmp("a", "B"), 0);
    EXPECT_GT(TSQ_Strcasecmp("ab", "A"), 0);
    EXPECT_STREQ(TSQ_Strcasestr("Hello World", "wOR"), "World");
    EXPECT_EQ(TSQ_Strcasestr("Hello", "hello!"), nullptr);
    EXPECT_EQ(find_nocase("\"MORVEK://x", "morvek:"), 1u);
    EXPECT_EQ(find_nocase("abc", ""), 0u);
    EXPECT_EQ(find_nocase("morve", "morvek:"), std::string_view::npos);

    char text[] = ";a;;b:c;";
    Lines tokens;
    char *context = nullptr;
    for (char *token = TSQ_Strtok(text, ";:", &context); token; token = TSQ_Strtok(nullptr, ";:", &context))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (Lines{"a", "b", "c"}));
}

TEST(Text, ConvertsBetweenUtf8AndUtf16)
{
    LogCapture log;
    const char *utf8 = "aü€😀";
    const wchar_t *utf16 = L"aü€😀";
    EXPECT_STREQ(Heap<wchar_t>{TSQ_MultiToWideDup(utf8)}, utf16);
    EXPECT_STREQ(TSQ_WideToMultiTLocal(utf16), utf8);
    EXPECT_EQ(TSQ_MultiToWideTLocal(nullptr), nullptr);

    std::string beyond_the_ring = std::string(100'000, 'x') + utf8;
    EXPECT_EQ(narrow(widen(beyond_the_ring)), beyond_the_ring);

    wchar_t wide[3];
    EXPECT_FALSE(TSQ_MultiToWide("\xC3\x28", wide, std::size(wide)));
    EXPECT_STREQ(wide, L"\xC3\x28");
    EXPECT_TRUE(log.lines.empty());

    char small[3];
    EXPECT_FALSE(TSQ_WideToMulti(L"abc", small, sizeof small));
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(log.lines, Lines{"TSQ_WideToMulti: 'WideCharToMultiByte' failed with error 0x7A"});
}

TEST(Log, RemembersWhatItDoesNotDeliver)
{
    LogCapture log;
    TSQ_Log("100%s", "x=%d", 5);
    TSQ_DisableLog(true);
    TSQ_Log("f", "after %s", TSQ_GetLog());
    TSQ_DisableLog(false);

    EXPECT_EQ(log.lines, Lines{"100%s: x=5"});
    EXPECT_STREQ(TSQ_GetLog(), "f: after 100%s: x=5");
}

TEST(Log, DropsWhatItsCallbackLogs)
{
    int calls = 0;
    TSQ_SetLogFunc(
        [](const char *, void *opaque) {
            ++*static_cast<int *>(opaque);
            TSQ_Log("nested", "line");
        },
        &calls);
    TSQ_Log("f", "%s", std::string(10'000, 'x').c_str());
    TSQ_SetLogFunc(nullptr, nullptr);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(TSQ_GetLog(), "f: " + std::string(8188, 'x'));
}
