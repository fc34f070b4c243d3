/*
 * Collects a run's findings as JSON Lines and writes them and the log, turning an Error from
 * either into a message instead of letting it end the run. beginRun decides whether anything is
 * collected; addJsonChanges then takes each violator once its node is complete, and writeJson
 * hands out the text and drops the collection. Without a collection, addJsonChanges returns an
 * empty list and writeJson succeeds.
 */
#include "check/run_outputs.h"

#include "findings/result_tree.h"
#include "platform/error.h"
#include "reports/change_line.h"
#include "reports/report.h"
#include "settings/settings.h"

namespace corvinax {

RunOutputs::RunOutputs(const Settings& settings, const LogHeader& logHeader, RemoteFiles* remote,
                       std::function<void(const std::string&)> say)
    : m_settings(settings), m_logHeader(logHeader), m_remote(remote), m_say(std::move(say))
{
}

std::string RunOutputs::jsonPath() const
{
    return m_settings.jsonFileForThisRun.empty() ? m_settings.jsonFile : m_settings.jsonFileForThisRun;
}

void RunOutputs::beginRun(const std::string& runStart)
{
    m_json.reset();
    // A notification uses the same lines, so they are collected for it even when no file is named.
    const bool notifies = !m_settings.notifyCommand.empty() || !m_settings.notifyCommandForThisRun.empty() ||
                          !m_settings.notifyMail.empty();
    if (m_settings.warehouseMode && (!jsonPath().empty() || notifies))
        m_json.emplace(runStart);
}

std::vector<std::pair<const ResultNode*, std::size_t>> RunOutputs::addJsonChanges(const ResultNode& computer,
                                                                                   const Violation& violation)
{
    std::vector<std::pair<const ResultNode*, std::size_t>> written;
    if (!m_json)
        return written;
    const ReportInfo& info = violation.report.info();
    const JsonFindings::Source source{violation.directory, violation.fileName, info.computerName, info.params[0],
                                      info.macAddr};
    // The computer's state goes into each line, so its marking has to be finished before this
    // runs.
    const auto addLine = [&](const ResultNode& line, std::string_view kind, const JsonFindings::Relation* relation) {
        written.emplace_back(&line, m_json->addChange(source, line.text, line.data ? line.data->mark : std::string(),
                                                      computer.stateIndex != -1, line.imageIndex, kind,
                                                      line.data ? line.data->smart.get() : nullptr, relation));
    };
    // The report's order, a replacement's two lines each naming the other.
    const std::vector<ResultNode*> lines = childrenInReportOrder(computer);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ResultNode& line = *lines[i];
        if (!isFinding(line))
            continue;
        if (const ResultNode* above = line.parent(); above && isReplacement(*above)) {
            // A replacement holds two lines, so the other is the back one when this is the front,
            // and the front one otherwise.
            const ResultNode& other = above->children().front().get() == &line ? *above->children().back()
                                                                               : *above->children().front();
            const std::string_view text = reportedText(line);
            // Without '=' find gives npos, and adding 1 wraps to 0, so the whole text is examined.
            const bool removed = changeParts(text.substr(text.find('=') + 1)).action == "REMOVED";
            const JsonFindings::Relation relation{removed ? "replaced_by" : "replaces", reportedText(other)};
            addLine(line, "change", &relation);
            continue;
        }
        // The reason for an unread report is taken to be the first line; ResultPlacement::place
        // adds it ahead of the judged lines.
        const bool notRead = i == 0 && !violation.notRead.empty();
        addLine(line, notRead ? "unread_file" : "change", nullptr);
    }
    return written;
}

// A JSON file that cannot be written leaves the previous one as it was and fails the run, so that a
// collector never takes yesterday's findings for today's.
bool RunOutputs::writeJson(std::string& findingsJson)
{
    if (!m_json)
        return true;
    // Taken before the file is tried, so a notification still has the findings when writing fails.
    findingsJson = m_json->lines();
    bool written = true;
    try {
        if (!jsonPath().empty())
            m_json->write(jsonPath(), m_remote);
    } catch (const Error& error) {
        written = false;
        sayAndLog(error.what());
    }
    m_json.reset();
    return written;
}

void RunOutputs::writeLog(const ResultTree& tree, bool always)
{
    try {
        CheckLog(m_settings.logFileName, m_logHeader, m_remote).writeRunBlock(tree, m_settings.logFileSizeMB, always);
    } catch (const Error& error) {
        // Said only: the log that just failed cannot also record the failure.
        m_say(error.what());
    }
}

void RunOutputs::sayAndLog(const std::string& text)
{
    m_say(text);
    try {
        CheckLog(m_settings.logFileName, m_logHeader, m_remote).appendLines({text});
    } catch (const Error& logError) {
        // Said directly, since calling sayAndLog again would only try the same log.
        m_say(logError.what());
    }
}

}  // namespace corvinax
