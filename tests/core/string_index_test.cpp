// The index that numbers the fleet view's texts, and the arena that keeps its copies.

#include "platform/string_index.h"
#include "platform/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvinax {
namespace {

TEST(StringIndex, NumbersEachTextOnceInTheOrderItCame)
{
    StringIndex index;
    const auto same = [](std::string_view text) { return text; };
    const std::vector<std::pair<std::string_view, std::uint32_t>> cases = {
        {"ADDED Printer : HP LaserJet 1020", 0},
        {"REMOVED Modem : USB GSM modem", 1},
        {"ADDED Printer : HP LaserJet 1020", 0},
        {"", 2},
        {"added printer : hp laserjet 1020", 3},  // letter case is the caller's to fold
        {"", 2},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(index.intern(text, same).first, number) << text;
        EXPECT_EQ(index.find(text), number) << text;
    }
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.find("REMOVED Modem"), StringIndex::kAbsent);
    EXPECT_EQ(StringIndex().find(""), StringIndex::kAbsent);
}

// Growing moves every slot: each text must still be found under its number, and texts that differ
// only at their end must stay apart.
TEST(StringIndex, KeepsEveryTextThroughGrowth)
{
    StringIndex index;
    TextArena arena;
    const auto keep = [&](std::string_view text) { return arena.keep(text); };
    constexpr std::uint32_t kTexts = 100'000;
    for (std::uint32_t i = 0; i < kTexts; ++i) {
        const std::string text = "Disk 0 SMART <194> : " + std::to_string(i);
        const auto [number, added] = index.intern(text, keep);
        ASSERT_TRUE(added) << text;
        ASSERT_EQ(number, i);
    }
    for (std::uint32_t i = 0; i < kTexts; ++i) {
        const std::string text = "Disk 0 SMART <194> : " + std::to_string(i);
        ASSERT_EQ(index.find(text), i) << text;
        ASSERT_EQ(index[i], text);
        ASSERT_FALSE(index.intern(text, keep).second);
    }
}

TEST(TextArena, KeepsCopiesThatOutliveTheOriginal)
{
    TextArena arena;
    std::vector<std::string_view> kept;
    const std::string large(200'000, 'x');  // larger than a block
    for (int i = 0; i < 5'000; ++i) {
        std::string text = "Memory : DDR4 " + std::to_string(i) + " MB";
        kept.push_back(arena.keep(text));
        text.assign(text.size(), '?');
    }
    const std::string_view big = arena.keep(large);
    for (int i = 0; i < 5'000; ++i)
        ASSERT_EQ(kept[static_cast<std::size_t>(i)], "Memory : DDR4 " + std::to_string(i) + " MB");
    EXPECT_EQ(big, large);
    EXPECT_TRUE(arena.keep("").empty());
}

}  // namespace
}  // namespace corvinax
