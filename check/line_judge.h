#pragma once

// Judges each change line of a report that changed: its S.M.A.R.T. reading against the disk's
// past, the filter table's say, whether it is an alarm, and its standing (accepted before, or
// expected by planned work). Values only: nothing is placed or remembered here.

#include "check/judged_line.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

class HistorySession;
class HistoryWriter;
class PlannedWork;
class SmartDecoder;
struct Settings;

class LineJudge {
public:
    // startedAt: the run's start, sortable, the day of a line whose key tells none.
    LineJudge(const Settings& settings, SmartDecoder& smart, HistorySession& history, PlannedWork& planned,
              std::string startedAt);

    // The report's lines in its order; identityLine, when not empty, is the run's own line about a
    // new or renamed computer, which goes first and is an alarm. The lines view the violation's
    // report and identityLine, which must outlive them.
    std::vector<JudgedLine> judge(const Violation& violation, std::string_view identityLine);

    // The rule lines of the dictionary that could not be read, to be said once: once until the
    // dictionary changes, in the window by the decoder's memory, and from one scheduled run to the
    // next by the history's (null: none).
    std::optional<std::string> brokenRulesToSay(HistoryWriter* history);

private:
    void judgeLine(const Violation& violation, std::string_view line, int picture, bool runAlarm,
                   std::vector<JudgedLine>& judged);
    std::optional<SmartJudgement> judgeSmart(const Violation& violation, std::string_view line,
                                             const std::string& decoded);
    LineStandingOf standingOfLine(const Violation& violation, std::string_view line, std::string_view decoded, bool alarm);

    const Settings& m_settings;
    SmartDecoder& m_smart;
    HistorySession& m_history;
    PlannedWork& m_planned;
    std::string m_startedAt;
};

}  // namespace corvinax
