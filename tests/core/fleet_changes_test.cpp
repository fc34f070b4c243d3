// Changes across the fleet: rollouts at their threshold, with the history's recent computers
// counted in; moves of a part between computers at the day bound.

#include "check/fleet_changes.h"

#include <gtest/gtest.h>

namespace corvinax {
namespace {

// Puts the line with index `normal` on computers 0 to computers - 1, once each, so the count
// passed in is the number of distinct computers.
std::vector<FleetLine> sameLineOn(std::uint32_t computers, std::uint32_t normal)
{
    std::vector<FleetLine> lines;
    for (std::uint32_t c = 0; c < computers; ++c)
        lines.push_back({c, normal});
    return lines;
}

TEST(Rollouts, StartAtTheThresholdWithTheHistorysComputers)
{
    const std::vector<std::string_view> normals = {"added printer : hp laserjet 1020"};
    const std::string printer(normals[0]);
    const struct {
        const char* name;
        std::vector<FleetLine> lines;
        // Added to the run's own computers before the threshold of 10 is applied: 5 + 5 gives a
        // rollout, 5 + 4 does not.
        std::size_t recent;  // other computers the history saw it on lately
        std::size_t total;   // 0: no rollout
    } cases[] = {
        {"ten computers", sameLineOn(10, 0), 0, 10},
        {"nine computers", sameLineOn(9, 0), 0, 0},
        {"five now, five in the last days", sameLineOn(5, 0), 5, 10},
        {"five now, four before", sameLineOn(5, 0), 4, 0},
        {"a computer with the line twice counts once",
         [&] {
             // Ten lines but nine computers, because computer 0 appears twice; counting lines
             // instead of computers would reach the threshold.
             std::vector<FleetLine> lines = sameLineOn(9, 0);
             lines.push_back({0, 0});
             return lines;
         }(),
         0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<Rollout> found = findRollouts(c.lines, normals, {{printer, c.recent}}, 10);
        ASSERT_EQ(found.size(), c.total > 0 ? 1u : 0u) << c.name;
        if (c.total > 0) {
            EXPECT_EQ(found[0].total, c.total) << c.name;
            EXPECT_EQ(found[0].normal, 0u);
        }
    }
}

TEST(Rollouts, KeepTheirLinesApartAndInTheRunsOrder)
{
    const std::vector<std::string_view> normals = {"a", "b", "rare"};
    std::vector<FleetLine> lines = sameLineOn(10, 1);
    const std::vector<FleetLine> first = sameLineOn(12, 0);
    // The 12 lines of "a" go in front of the 10 of "b", so index 0 is expected first. Computers 0
    // to 9 have both lines and count towards both rollouts, while "rare", on computer 3 alone,
    // stays below 10.
    lines.insert(lines.begin(), first.begin(), first.end());
    lines.push_back({3, 2});
    const std::vector<Rollout> found = findRollouts(lines, normals, {}, 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].normal, 0u);
    EXPECT_EQ(found[0].computers.size(), 12u);
    EXPECT_EQ(found[1].normal, 1u);
}

// A sighting gives the computer, the part, the day and whether the part was removed. The limit of
// 7 days is inclusive: days 100 and 107 pair, 100 and 108 do not. The addition may also come
// first, as on day 100 before a removal on day 102. One addition serves one removal, and day 101
// is taken before day 105 although it is listed later.
TEST(Moves, PairARemovalWithAnAdditionOnAnotherComputerWithinTheDays)
{
    const struct {
        const char* name;
        std::vector<PartSighting> sightings;
        std::vector<std::pair<std::size_t, std::size_t>> moves;  // from, to
    } cases[] = {
        {"seven days apart", {{1, "ddr4 8192 mb", 100, true}, {2, "ddr4 8192 mb", 107, false}}, {{1, 2}}},
        {"eight days apart", {{1, "ddr4 8192 mb", 100, true}, {2, "ddr4 8192 mb", 108, false}}, {}},
        {"added before it was removed", {{2, "sn 4711", 100, false}, {1, "sn 4711", 102, true}}, {{1, 2}}},
        {"the same computer", {{1, "sn 4711", 100, true}, {1, "sn 4711", 100, false}}, {}},
        {"another part", {{1, "sn 4711", 100, true}, {2, "sn 4712", 100, false}}, {}},
        {"two removed, one added",
         {{1, "sn 4711", 100, true}, {3, "sn 4711", 100, true}, {2, "sn 4711", 101, false}},
         {{1, 2}}},
        {"the earliest addition",
         {{1, "sn 4711", 100, true}, {2, "sn 4711", 105, false}, {3, "sn 4711", 101, false}},
         {{1, 3}}},
        {"no detail is no part", {{1, "", 100, true}, {2, "", 100, false}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const Move& move : findMoves(c.sightings, 7))
            got.emplace_back(move.from, move.to);
        // Whole lists are compared, so a surplus move fails a case just as a missing one does.
        EXPECT_EQ(got, c.moves) << c.name;
    }
}

}  // namespace
}  // namespace corvinax
