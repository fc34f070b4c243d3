// The run's table of the reports the history knew: every print found through growth, the first of
// two equal prints kept, prints alike in their low bits still apart.

#include "history/computer_identity.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvinax {
namespace {

TEST(KnownReports, FindsEveryPrintItWasGivenAndNoOther)
{
    KnownReports known;
    EXPECT_EQ(known.find(0), nullptr);
    // Prints that differ only in their high bits, or only in one low bit, and a hundred thousand in
    // all: the table grows many times on the way.
    for (std::int64_t i = 0; i < 100000; ++i)
        known.add(i << 40, {i + 1, -i});
    for (std::int64_t i = 0; i < 100000; ++i)
        known.add(i * 2 + 1, {i + 200001, i});
    for (std::int64_t i = 0; i < 100000; i += 997) {
        const KnownReport* high = known.find(i << 40);
        ASSERT_NE(high, nullptr) << i;
        EXPECT_EQ(high->id, i + 1);
        EXPECT_EQ(high->seen, -i);
        const KnownReport* low = known.find(i * 2 + 1);
        ASSERT_NE(low, nullptr) << i;
        EXPECT_EQ(low->id, i + 200001);
    }
    EXPECT_EQ(known.find(2), nullptr);
    EXPECT_EQ(known.find((std::int64_t{1} << 40) + 1), nullptr);
    EXPECT_EQ(known.size(), 200000u);
}

TEST(KnownReports, TwoReportsOfOnePrintFindTheFirst)
{
    KnownReports known;
    known.add(-5, {7, 70});
    known.add(-5, {8, 80});
    for (std::int64_t i = 0; i < 5000; ++i)  // grown after both came
        known.add(i, {i, i});
    ASSERT_NE(known.find(-5), nullptr);
    EXPECT_EQ(known.find(-5)->id, 7);
}

}  // namespace
}  // namespace corvinax
