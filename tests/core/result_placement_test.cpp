// Judged lines placed in the tree: the report's order kept under a replacement, the picture a grey
// line earned kept for the history, and nothing left of a computer whose lines were all dropped.

#include "check/result_placement.h"
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "stage_fixture.h"

#include <gtest/gtest.h>

namespace corvinax::test {
namespace {

// Begins the directory before placing, since the computer's node hangs below the directory's. The
// judged report is passed by reference because placing writes into its lines the node each one
// got, which the tests read afterwards.
ResultPlacement::Placed place(ResultPlacement& placement, JudgedReport& judged)
{
    placement.beginDirectory(judged.directory);
    return placement.place(judged.violation, judged.judged);
}

TEST(ResultPlacement, AReplacementKeepsTheReportsOrderAndEveryLineItsNode)
{
    Settings settings;
    JudgedReport judged(settings, "PC-07",
                        {"07.12.2026 08:00:00=REMOVED Modem : USR 56k", "07.12.2026 08:00:01=ADDED Printer HP",
                         "07.12.2026 08:00:02=ADDED Modem : Zyxel"});
    ResultTree tree;
    ResultPlacement placement(tree);
    const ResultPlacement::Placed placed = place(placement, judged);
    ASSERT_NE(placed.computer, nullptr);
    EXPECT_TRUE(placed.finding);
    ASSERT_EQ(placed.computer->children().size(), 2u);
    const ResultNode& replacement = *placed.computer->children()[0];
    EXPECT_TRUE(isReplacement(replacement));
    for (std::size_t i = 0; i < judged.judged.size(); ++i) {
        const ResultNode* node = judged.judged[i].node;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->data->reportOrder, static_cast<int>(i));
        EXPECT_EQ(node->parent(), i == 1 ? placed.computer : &replacement);
    }
    // Addresses are compared, not texts: the pointer a line holds must still be the node in the
    // tree after it went under the replacement.
    EXPECT_EQ(replacement.children()[0].get(), judged.judged[0].node);
    EXPECT_EQ(replacement.children()[1].get(), judged.judged[2].node);
}

TEST(ResultPlacement, AnExpectedLineIsGreyButTheHistoryGetsThePictureItEarned)
{
    Settings settings;
    // PC-* covers PC-07, and the day given twice is the line's own.
    settings.expectedEntries = {"PC-*|*|07.12.2026|07.12.2026|work"};
    JudgedReport judged(settings, "PC-07", {"07.12.2026 08:00:00=ADDED Monitor Dell"});
    ResultTree tree;
    ResultPlacement placement(tree);
    const ResultPlacement::Placed placed = place(placement, judged);
    ASSERT_NE(placed.computer, nullptr);
    EXPECT_FALSE(placed.finding);  // no violator
    const JudgedLine& line = judged.judged.front();
    ASSERT_NE(line.node, nullptr);
    EXPECT_EQ(line.node->imageIndex, kImageExpected);
    EXPECT_EQ(line.earnedPicture, kImageAdded);
    // The grey line is counted as quiet though it made no finding.
    EXPECT_EQ(placement.quietLines(), 1u);
}

TEST(ResultPlacement, AComputerWhoseLinesWereAllDroppedLeavesNothingButItsDirectory)
{
    Settings settings;
    // A row with 0 drops the lines it matches, here the report's only one.
    settings.filters.appendRow("Mouse", 0);
    JudgedReport judged(settings, "PC-07", {"07.12.2026 08:00:00=ADDED Mouse"});
    ResultTree tree;
    ResultPlacement placement(tree);
    const ResultPlacement::Placed placed = place(placement, judged);
    EXPECT_EQ(placed.computer, nullptr);
    // A null node marks a line that was dropped, so code using these pointers has to test them
    // first.
    EXPECT_EQ(judged.judged.front().node, nullptr);
    // The directory's node comes from beginDirectory and stays, with no empty computer node under
    // it.
    ASSERT_EQ(tree.topLevel().size(), 1u);
    EXPECT_TRUE(tree.topLevel().front()->children().empty());
}

}  // namespace
}  // namespace corvinax::test
