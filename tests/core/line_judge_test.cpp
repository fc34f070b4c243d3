// Each line of a changed report judged on its own: the filter table's say, whether it is an alarm,
// and whether planned work may grey it.

#include "reports/change_line.h"
#include "stage_fixture.h"

#include <gtest/gtest.h>

namespace corvinax::test {
namespace {

TEST(LineJudge, AlarmsAreNeverExpectedByPlannedWork)
{
    Settings settings;
    settings.filters.appendRow("Printer", 1);  // marks its computer
    settings.filters.appendRow("Mouse", 0);    // drops the line
    // Planned work that expects every change on every PC on the 7th.
    settings.expectedEntries = {"PC-*|*|07.12.2026|07.12.2026|work"};
    struct Case {
        std::string line;
        bool shown;
        bool alarm;
        NodeStanding standing;
    };
    const std::vector<Case> cases = {
        {"07.12.2026 08:00:00=ADDED Monitor Dell", true, false, NodeStanding::Expected},
        {"06.12.2026 08:00:00=ADDED Monitor Dell", true, false, NodeStanding::Finding},  // the day before
        {"07.12.2026 08:00:00=ADDED Printer HP", true, true, NodeStanding::Finding},      // a marked line
        {"07.12.2026 08:00:00=Disk 0 SMART <5> : 12", true, true, NodeStanding::Finding},  // sectors reallocated
        {"07.12.2026 08:00:00=" + std::string(kSignatureAlarm) + "12AB", true, true, NodeStanding::Finding},
        {"07.12.2026 08:00:00=ADDED Mouse", false, false, NodeStanding::Finding},  // dropped: no standing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const JudgedReport judged(settings, "PC-07", {c.line});
        ASSERT_EQ(judged.judged.size(), 1u);
        const JudgedLine& line = judged.judged.front();
        EXPECT_EQ(line.outcome.shown(), c.shown);
        EXPECT_EQ(line.alarm, c.alarm);
        EXPECT_EQ(line.standing.standing, c.standing);
        EXPECT_EQ(line.node, nullptr);  // judging places nothing
    }
}

TEST(LineJudge, TheRunsOwnLineAboutAComputerGoesFirstAsAnAlarm)
{
    Settings settings;
    settings.expectedEntries = {"PC-*|*|07.12.2026|07.12.2026|work"};
    const JudgedReport judged(settings, "PC-07", {"07.12.2026 08:00:00=ADDED Monitor", "07.12.2026 08:00:01=ADDED Disk"},
                              "New computer");
    ASSERT_EQ(judged.judged.size(), 3u);
    EXPECT_EQ(judged.judged[0].line, judged.identityLine);
    EXPECT_TRUE(judged.judged[0].alarm);
    EXPECT_EQ(judged.judged[0].standing.standing, NodeStanding::Finding);
    for (std::size_t i = 0; i < judged.judged.size(); ++i)
        EXPECT_EQ(judged.judged[i].order, static_cast<int>(i));
    EXPECT_EQ(judged.judged[1].standing.standing, NodeStanding::Expected);
}

}  // namespace
}  // namespace corvinax::test
