// What a run of S.M.A.R.T. readings of one disk attribute means, reading after reading: the trend
// each line gets and the severity it raises, under the default rules and under rules written in
// the dictionary, broken ones included.

#include "check/smart_decoder.h"
#include "check/smart_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvinax {
namespace {

using Section = std::vector<std::pair<std::string, std::string>>;

// One reading and what is expected of it; an empty trend means that nothing is added to the line.
struct Seen {
    long long value;
    SmartSeverity severity;
    const char* trend;
};

constexpr SmartSeverity kNone = SmartSeverity::None;
constexpr SmartSeverity kWarning = SmartSeverity::Warning;
constexpr SmartSeverity kCritical = SmartSeverity::Critical;

// A verdict depends on the rule, the value and the reading before it. For attribute 5 the first 8
// is critical because it is not zero, 12 is critical because it grew by 4, and a second 12 raises
// nothing. A limit is judged by the value alone and must be passed: 100 against 100 is quiet, 101
// warns, and 120 still warns after 150.
TEST(SmartRules, EachReadingIsJudgedAgainstTheOneBefore)
{
    // A falling counter is shown as reset, while temperature, attribute 194, shows the signed
    // difference, as -10 from 80 to 70. A written section replaces the defaults as a whole: with
    // "increase,warning" for 5 a first reading of 8 raises nothing, and 197, left out of it, has
    // no rule at all.
    const struct {
        const char* name;
        Section section;  // empty: the defaults
        int attribute;
        std::vector<Seen> readings;  // one a day from 01.12.2026
    } cases[] = {
        {"reallocated sectors grow",
         {},
         5,
         {{8, kCritical, ""}, {12, kCritical, " (было 8 на 01.12.2026, +4)"}, {12, kNone, ""}}},
        {"pending sectors appear", {}, 197, {{0, kNone, ""}, {1, kCritical, " (было 0 на 01.12.2026, +1)"}}},
        {"a disk swapped in the same slot", {}, 5, {{40, kCritical, ""}, {0, kNone, " (было 40, сброшено)"}}},
        {"a counter that falls never alarms", {}, 197, {{3, kCritical, ""}, {2, kNone, " (было 3, сброшено)"}}},
        {"command timeouts at and over 100",
         {},
         188,
         {{100, kNone, ""}, {100, kNone, ""}, {101, kWarning, " (было 100 на 02.12.2026, +1)"}}},
        {"temperature noise below the limit",
         {},
         194,
         {{41, kNone, ""},
          {43, kNone, " (было 41 на 01.12.2026, +2)"},
          {56, kWarning, " (было 43 на 02.12.2026, +13)"}}},
        {"a hot disk that cools a little still warns",
         {{"194", "above:55,warning"}},
         194,
         {{80, kWarning, ""}, {70, kWarning, " (было 80, -10)"}, {50, kNone, " (было 70, -20)"}}},
        {"a counter with a limit is judged by its limit when it falls",
         {},
         188,
         {{150, kWarning, ""}, {120, kWarning, " (было 150, сброшено)"}, {90, kNone, " (было 120, сброшено)"}}},
        {"cable errors grow", {}, 199, {{0, kNone, ""}, {2, kWarning, " (было 0 на 01.12.2026, +2)"}}},
        {"power-on hours are no finding", {}, 9, {{100, kNone, ""}, {124, kNone, " (было 100 на 01.12.2026, +24)"}}},
        {"a written rule replaces the defaults",
         {{"5", "increase,warning"}},
         5,
         {{8, kNone, ""}, {9, kWarning, " (было 8 на 01.12.2026, +1)"}}},
        {"attributes a written section leaves out", {{"5", "increase,warning"}}, 197, {{4, kNone, ""}}},
        {"ignored", {{"194", "ignore"}}, 194, {{70, kNone, ""}}},
        {"words in any case and spacing", {{" 194 ", " Above:50 , WARNING"}}, 194, {{51, kWarning, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartRules rules = SmartRules::fromSection(c.section);
        EXPECT_TRUE(rules.broken().empty());
        // Empty for the first reading: it gets no trend, but may still raise a severity.
        std::optional<SmartPrevious> previous;
        int day = 1;
        for (const Seen& seen : c.readings) {
            const SmartVerdict verdict = judgeReading(rules.find(c.attribute), seen.value, previous);
            EXPECT_EQ(verdict.severity, seen.severity) << seen.value;
            EXPECT_EQ(verdict.trend, seen.trend) << seen.value;
            // Each reading becomes the one before the next, also after a fall, so growth is
            // counted from the latest value and not from the highest. The day is written as a
            // single digit after a zero, which limits a case to nine readings.
            previous = SmartPrevious{seen.value, "2026-12-0" + std::to_string(day++) + " 09:00:00"};
        }
    }
}

// Ignoring silences the severity only; the change from 100 to 130 is still reported as +30.
TEST(SmartRules, AnIgnoredAttributeIsMarkedSoAndStillGetsItsTrend)
{
    const SmartRules rules = SmartRules::fromSection({{"9", "ignore"}});
    const SmartVerdict verdict = judgeReading(rules.find(9), 130, SmartPrevious{100, "2026-12-01 09:00:00"});
    EXPECT_TRUE(verdict.ignored);
    EXPECT_EQ(verdict.severity, kNone);
    EXPECT_EQ(verdict.trend, " (было 100 на 01.12.2026, +30)");
    // The section names only 9, so attribute 5 has no rule, and that is not the same as being
    // ignored.
    EXPECT_FALSE(judgeReading(rules.find(5), 1, std::nullopt).ignored);
}

// The broken lines are, in order, a key that is no number, a number past 256, a limit that is no
// number, a wrong separator and an empty rule. They are reported in the order of the section, as
// key=value, for the administrator to find.
TEST(SmartRules, BrokenLinesAreNamedAndSkippedTheRestHolds)
{
    const SmartRules rules = SmartRules::fromSection({{"5", "increase,critical"},
                                                      {"x", "warning"},
                                                      {"300", "warning"},
                                                      {"197", "above:many,critical"},
                                                      {"198", "increase;critical"},
                                                      {"199", ""}});
    EXPECT_EQ(rules.broken(), (std::vector<std::string>{"x=warning", "300=warning", "197=above:many,critical",
                                                        "198=increase;critical", "199="}));
    // Stops the test here if the rule is missing, since the next line reads through the pointer.
    ASSERT_NE(rules.find(5), nullptr);
    EXPECT_EQ(rules.find(5)->severity, kCritical);
    // A broken line leaves its attribute without a rule; the default for 197 does not come back in
    // its place.
    EXPECT_EQ(rules.find(197), nullptr);
}

// The dictionary the program ships writes the defaults out for the administrator to edit: read back,
// they are the defaults, and no line of it is broken.
TEST(SmartRules, TheShippedDictionaryWritesTheDefaultsOut)
{
    SmartDecoder decoder([] { return std::string(CORVINAX_SHIPPED_DICTIONARY); }, nullptr);
    // Nothing has been decoded yet, so asking for the rules has to load the dictionary by itself.
    const SmartRules& shipped = decoder.rules();
    EXPECT_TRUE(shipped.broken().empty());
    const SmartRules defaults = SmartRules::defaults();
    // Goes over all numbers and not just the written ones, so a rule found on one side only is
    // noticed too.
    for (int attribute = 0; attribute <= 256; ++attribute) {
        SCOPED_TRACE(attribute);
        const SmartRule* written = shipped.find(attribute);
        const SmartRule* meant = defaults.find(attribute);
        // Both have a rule or neither has: after this, checking one pointer is enough for both.
        ASSERT_EQ(written == nullptr, meant == nullptr);
        if (!written)
            continue;
        EXPECT_EQ(written->ignore, meant->ignore);
        EXPECT_EQ(written->onIncrease, meant->onIncrease);
        EXPECT_EQ(written->onFirstNonZero, meant->onFirstNonZero);
        EXPECT_EQ(written->above, meant->above);
        EXPECT_EQ(written->severity, meant->severity);
    }
    // A dictionary that could not be read leaves "<5>" as it is. The "[5] " shows that the file
    // was really loaded, and that the comparison above was not one of defaults with defaults.
    EXPECT_NE(decoder.decode("Disk 0 SMART <5> : 1").find("[5] "), std::string::npos);
}

}  // namespace
}  // namespace corvinax
