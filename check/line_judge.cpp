#include "check/line_judge.h"

#include "check/history_session.h"
#include "check/planned_work.h"
#include "check/smart_decoder.h"
#include "findings/node_images.h"
#include "history/acknowledgement.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "platform/native_text.h"
#include "platform/date_text.h"
#include "reports/change_line.h"
#include "reports/report.h"
#include "settings/settings.h"

#include <algorithm>

namespace corvinax {

namespace {

// "Disk 0 SMART [5] Reallocated Sectors Count : 12" names attribute 5 "Reallocated Sectors Count".
std::string attributeName(std::string_view decoded)
{
    const std::size_t smart = decoded.find("SMART");
    const std::size_t open = smart == std::string_view::npos ? smart : decoded.find('[', smart);
    const std::size_t close = open == std::string_view::npos ? open : decoded.find("] ", open);
    if (close == std::string_view::npos)
        return {};
    std::string_view name = decoded.substr(close + 2);
    name = name.substr(0, name.find(" :"));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return std::string(name);
}

const char* severityName(SmartSeverity severity)
{
    switch (severity) {
    case SmartSeverity::Critical: return "critical";
    case SmartSeverity::Warning: return "warning";
    case SmartSeverity::None: break;
    }
    return "";
}

}  // namespace

LineJudge::LineJudge(const Settings& settings, SmartDecoder& smart, HistorySession& history, PlannedWork& planned,
                     std::string startedAt)
    : m_settings(settings), m_smart(smart), m_history(history), m_planned(planned), m_startedAt(std::move(startedAt))
{
}

std::vector<JudgedLine> LineJudge::judge(const Violation& violation, std::string_view identityLine)
{
    std::vector<JudgedLine> judged;
    judged.reserve(violation.batch.size() + 1);
    // The run's own line about the computer goes first, and through the filter table as any other.
    if (!identityLine.empty())
        judgeLine(violation, identityLine, kImageComputer, true, judged);
    for (std::string_view line : violation.batch)
        judgeLine(violation, line, lineImage(line), false, judged);
    return judged;
}

// What becomes of a change line: its S.M.A.R.T. reading judged (an ignored one is only
// remembered), the filter table's say, whether it is an alarm (runAlarm: the run's own line about
// the computer), and whether it was accepted or expected.
void LineJudge::judgeLine(const Violation& violation, std::string_view line, int picture, bool runAlarm,
                          std::vector<JudgedLine>& judged)
{
    JudgedLine& judging = judged.emplace_back();
    judging.line = line;
    judging.picture = picture;
    judging.order = static_cast<int>(judged.size()) - 1;
    judging.decoded = m_smart.decode(line);
    judging.smart = judgeSmart(violation, line, judging.decoded);
    if (judging.smart && judging.smart->verdict.ignored) {
        judging.ignored = true;
        judging.outcome.effect = FilterOutcome::Effect::Drop;
        return;
    }
    judging.outcome = m_settings.filters.match(judging.decoded);
    const std::size_t equals = line.find('=');
    judging.alarm = runAlarm || judging.outcome.effect == FilterOutcome::Effect::MarkComputer ||
                    (judging.smart && judging.smart->verdict.severity != SmartSeverity::None) ||
                    (equals != std::string_view::npos && line.substr(equals + 1).starts_with(kSignatureAlarm));
    if (judging.outcome.shown())
        judging.standing = standingOfLine(violation, line, judging.decoded, judging.alarm);
}

// The reading of a S.M.A.R.T. line judged by the dictionary's rules against the disk's newest
// reading before this run; none for a line that carries no reading.
std::optional<SmartJudgement> LineJudge::judgeSmart(const Violation& violation, std::string_view line,
                                                    const std::string& decoded)
{
    const std::size_t equals = line.find('=');
    const std::optional<SmartValue> reading =
        smartValueOf(equals == std::string_view::npos ? line : line.substr(equals + 1));
    if (!reading)
        return std::nullopt;
    std::optional<SmartPrevious> previous;
    if (const std::optional<StoredReading> stored = m_history.lastReading(violation, reading->disk, reading->attribute))
        previous = SmartPrevious{stored->value, stored->at};
    SmartJudgement judged{std::make_unique<SmartNote>(),
                          judgeReading(m_smart.rules().find(reading->attribute), reading->value, previous)};
    SmartNote& note = *judged.note;
    note.disk = reading->disk;
    note.attribute = reading->attribute;
    note.name = attributeName(decoded);
    note.value = reading->value;
    if (previous) {
        note.previous = previous->value;
        note.previousTime = HistoryStore::keyOf(previous->at, std::nullopt);
    }
    note.severity = severityName(judged.verdict.severity);
    note.trend = judged.verdict.trend;
    return judged;
}

std::optional<std::string> LineJudge::brokenRulesToSay(HistoryWriter* history)
{
    constexpr const char* kNote = "smart_rules_broken";
    const std::vector<std::string> broken = m_smart.brokenRulesNotSaid();
    std::string lines;
    for (const std::string& line : m_smart.rules().broken())
        lines += (lines.empty() ? "" : "; ") + line;
    const std::string message = "Пропущены строки правил S.M.A.R.T. в файле " + m_settings.smartFile + ": " + lines;
    if (history) {
        const std::string said = cp1251ToUtf8(m_settings.smartFile + "\n" + lines);
        if (history->note(kNote) == said)
            return std::nullopt;
        history->setNote(kNote, said);
        return lines.empty() ? std::nullopt : std::optional<std::string>(message);
    }
    return broken.empty() ? std::nullopt : std::optional<std::string>(message);
}

// A line the administrator accepted before (the same key and text on the same report), or one that
// an entry of planned work expected on its day. Planned work never expects an alarm: a pattern wide
// enough for a day's printers must not grey a failing disk or a broken signature.
LineStandingOf LineJudge::standingOfLine(const Violation& violation, std::string_view line, std::string_view decoded,
                                     bool alarm)
{
    const std::size_t equals = decoded.find('=');
    const std::string_view text = equals == std::string_view::npos ? decoded : decoded.substr(equals + 1);
    const std::string_view timeKey = equals == std::string_view::npos ? std::string_view() : decoded.substr(0, equals);
    // The same text under a new key happened again: only the line accepted, or one accepted before
    // acceptances kept their keys, is covered.
    if (const KnownComputers* known = m_history.known(); known && !known->acknowledged.empty()) {
        const auto& accepted = known->acknowledged;
        if (accepted.contains(acknowledgementKey(violation.directory, violation.fileName, timeKey, text)) ||
            accepted.contains(acknowledgementKey(violation.directory, violation.fileName, {}, text)))
            return {NodeStanding::Acknowledged, nullptr};
    }
    if (alarm || m_planned.empty())
        return {};
    const std::size_t lineEquals = line.find('=');
    std::string day = sortableTimeOf(line.substr(0, std::min(lineEquals, line.size()))).value_or(m_startedAt);
    day.resize(std::min<std::size_t>(day.size(), 10));
    const ExpectedChange* entry =
        m_planned.expecting({violation.report.info().computerName, violation.fileName, text, day});
    if (!entry)
        return {};
    return {NodeStanding::Expected, entry};
}

}  // namespace corvinax
