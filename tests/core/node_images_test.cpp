/*
 * Checks how a report line is matched to a picture number and how the tree of results keeps its
 * nodes. The line tests compare lineImage first with fixed examples, then with a second
 * implementation of the rule on random lines. The tree tests each build a small tree of their own
 * and follow its lazily made node data, its order and counts, its selection and its expansion.
 */
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "support/image_rule.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace corvinax {
namespace {

struct ImageCase {
    const char* line;
    int image;
};

class LineImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(LineImageTest, ClassifiesByTheFirstKeywordInTableOrder)
{
    EXPECT_EQ(lineImage(GetParam().line), GetParam().image) << GetParam().line;
}

// Table order decides, not position in the line: "ADDED first, then Modem" gives 6, the Modem
// picture, not 11. A keyword whose first occurrence opens the line does not count, even if it
// comes again, so "Modem only at the start, Modem again" falls to the default 4. Case and the
// blanks around SMART matter too.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineImageTest,
    ::testing::Values(ImageCase{"k=Disk counter changed", 3}, ImageCase{"k=#$#$ alarm", 4},
                      ImageCase{"k=Remote_Access on", 5}, ImageCase{"k=ADDED Modem : 56k", 6},
                      ImageCase{"k=ATTENTION! low space", 7}, ImageCase{"k=ADDED in Sharing C$", 8},
                      ImageCase{"k=Disk 0 SMART <5> : 12", 9}, ImageCase{"k=REMOVED Printer", 10},
                      ImageCase{"k=ADDED Printer", 11}, ImageCase{"k=nothing known", 4}, ImageCase{"", 4},
                      ImageCase{"Modem only at the start, Modem again", 4},
                      ImageCase{"ADDED first, then Modem", 6},
                      ImageCase{"k=SMART without blanks", 4}, ImageCase{"k=smart <5>", 4},
                      ImageCase{"k=added lower case", 4}, ImageCase{"ADDED at start and ADDED later", 4}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(LineImageRule, AgreesWithTheRuleOnLinesMadeOfKeywordPieces)
{
    // Some pieces become keywords only when joined: "#$" twice makes "#$#$", and "ADDED" followed
    // by " " makes "ADDED ".
    const std::vector<std::string> pieces = {" counter ", "#$#$", "#$", "Remote_", "Modem", "ATTENTION! ",
                                             "ADDED in Sharing", "ADDED in", " SMART ", "REMOVED ", "ADDED ",
                                             "ADDED", " ", "x", "=", "\xC0"};
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        // Zero to five pieces; zero tests the empty line.
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i)
            line += pieces[random() % pieces.size()];
        ASSERT_EQ(lineImage(line), test::imageOneKeywordAtATime(line)) << line;
    }
}

TEST(ResultTree, NodeDataIsCreatedByTheFirstSetterAndReadWithoutCreating)
{
    ResultTree tree;
    ResultNode& message = tree.addTopLevel("message");
    EXPECT_EQ(markOf(message), "");
    EXPECT_EQ(reportPathOf(message), "");
    // Must come after the two reads, to show that they left the node without data.
    EXPECT_FALSE(message.data);

    ResultNode& node = tree.addTopLevel("dir");
    setMacAddr(node, "00-0C");
    setMark(node, "<DIR>");
    setReportPath(node, "/data/a/PC.ini");
    EXPECT_EQ(macAddrOf(node), "00-0C");
    EXPECT_EQ(markOf(node), "<DIR>");
    EXPECT_EQ(reportPathOf(node), "/data/a/PC.ini");
    EXPECT_EQ(&ensureNodeData(node), node.data.get());
}

TEST(ResultTree, DisplayOrderIsDepthFirstAndCountsEveryLevel)
{
    ResultTree tree;
    tree.addTopLevel("start");
    ResultNode& dir = tree.addTopLevel("dir");
    ResultNode& pc1 = tree.addChild(dir, "pc1");
    tree.addChild(pc1, "line1");
    ResultNode& pc2 = tree.addChild(dir, "pc2");
    tree.addChild(pc2, "line2");
    tree.addTopLevel("end");
    EXPECT_EQ(tree.count(), 7u);
    EXPECT_EQ(pc2.level(), 1);
    EXPECT_EQ(pc2.children()[0]->level(), 2);

    std::vector<std::string> order;
    tree.forEachInDisplayOrder([&](ResultNode& node) { order.push_back(node.text); });
    EXPECT_EQ(order, (std::vector<std::string>{"start", "dir", "pc1", "line1", "pc2", "line2", "end"}));

    // The selected node lies inside the branch about to go: removing pc1 takes line1 along, so the
    // count falls from 7 to 5, the selection becomes null and pc2 moves up to row 0.
    tree.select(pc1.children()[0].get());
    tree.remove(pc1);
    EXPECT_EQ(tree.count(), 5u);
    EXPECT_EQ(tree.selected(), nullptr);
    EXPECT_EQ(pc2.row(), 0u);
    EXPECT_EQ(dir.children().size(), 1u);
}

TEST(ResultTree, SelectionShowsTheSamePictureAndExpandAllOpensEveryParent)
{
    ResultTree tree;
    ResultNode& dir = tree.addTopLevel("dir");
    dir.imageIndex = dir.selectedIndex = kImageDirectory;
    ResultNode& pc = tree.addChild(dir, "pc");
    ResultNode& line = tree.addChild(pc, "line");
    line.imageIndex = kImageModem;
    tree.select(&line);
    // Only imageIndex was set on this node; select brought selectedIndex into line with it.
    EXPECT_EQ(line.selectedIndex, kImageModem);
    tree.select(&dir);
    EXPECT_EQ(dir.selectedIndex, kImageDirectory);

    tree.expandAll();
    EXPECT_TRUE(dir.expanded);
    EXPECT_TRUE(pc.expanded);
    EXPECT_FALSE(line.expanded);
}

}  // namespace
}  // namespace corvinax
