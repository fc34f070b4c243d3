#pragma once

// A report judged by the run's own stages, without a run around them: the settings, the
// dictionary (none: the default rules), no history, and planned work as the test gives it.

#include "check/history_session.h"
#include "check/judged_line.h"
#include "check/line_judge.h"
#include "check/planned_work.h"
#include "check/smart_decoder.h"
#include "reports/report.h"
#include "settings/settings.h"
#include "support/report_text.h"

#include <string>
#include <vector>

namespace corvinax::test {

struct JudgedReport {
    JudgedReport(Settings& settings, const std::string& computer, const std::vector<std::string>& lines,
                 std::string identity = {}) :
        report(Report::parse(corvinax::test::report(computer, lines))),
        violation{report, directory, fileName, fileName, report.changeLines(), {}, std::size_t{0}, identity},
        identityLine(identity.empty() ? std::string() : "07.12.2026 09:00:05=" + identity),
        history(settings, "", "2026-12-07 09:00:05", nullptr), planned(settings.expectedEntries)
    {
        LineJudge judge(settings, smart, history, planned, "2026-12-07 09:00:05");
        judged = judge.judge(violation, identityLine);
    }

    std::string directory = "/checked";
    std::string fileName = "PC-07.ini";
    Report report;
    Violation violation;
    std::string identityLine;
    // The judged lines point into what the stages keep for a run (planned work's entries): they
    // live as long as the lines.
    SmartDecoder smart{[] { return std::string(); }, nullptr};
    HistorySession history;
    PlannedWork planned;
    std::vector<JudgedLine> judged;
};

}  // namespace corvinax::test
