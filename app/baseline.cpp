/*
 * Records the present state of every listed report without reporting any of it. Each check
 * directory is listed and read in turn, its newest keys and report count are written through one
 * profile update, and the computers read are collected on the way. The update is committed before
 * the history is touched, so a history failure cannot undo the settings and is only noted in the
 * summary.
 */
#include "app/baseline.h"

#include "history/history_store.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/report_directory.h"
#include "platform/text.h"
#include "profile/profile_file.h"
#include "reports/report.h"
#include "settings/settings.h"
#include "platform/date_text.h"

#include <unordered_set>

namespace corvinax {

namespace {

// Every computer read goes into the history, with no line of its own: the first real run then
// calls only the computers added after the baseline new.
void recordComputers(const Settings& settings, RunRecord& record, const Clock& clock, BaselineSummary& summary)
{
    // An empty name means that no history is kept.
    if (settings.historyFile.empty())
        return;
    record.run.ended = sortableDateTime(clock.now());
    record.run.settingsFile = summary.settingsFile;
    record.run.directories = static_cast<std::int64_t>(summary.directories);
    record.run.reports = static_cast<std::int64_t>(summary.reports);
    record.run.outcome = "baseline";
    try {
        HistoryStore(settings.historyFile).record(record);
        // Set after record() has returned, so a failed write leaves the count at 0 and summaryLine
        // leaves that part out.
        summary.computersRecorded = record.computers.size();
    } catch (const Error& error) {
        summary.historyFailure = error.what();
    }
}

}  // namespace

BaselineSummary writeBaseline(Settings& settings, const std::string& settingsPath, RemoteFiles* remote,
                              const Clock& clock)
{
    BaselineSummary summary;
    summary.settingsFile = settingsPath;
    RunRecord history;
    // Taken before the first directory is read; the end time is set in recordComputers, after the
    // commit.
    history.run.started = sortableDateTime(clock.now());
    ProfileFile file(settingsPath, nullptr);
    file.setOwnerOnly(true);
    if (settings.settingsFilePin)
        file.pinTo(settings.settingsFilePin);  // the state goes only into the file that was read
    // Must exist before the first writeString and be committed after the last one, so that all
    // directories go into the file together.
    ProfileUpdate update(file);
    for (std::size_t i = 0; i < settings.checkDirs.size(); ++i) {
        CheckDirectory& listed = settings.checkDirs[i];
        const ReportDirectory directory(listed.path, remote);
        const std::vector<ReportCandidate> reports = directory.list(false);
        const std::unordered_set<std::string> ambiguous = ambiguousNames(reports);
        ++summary.directories;
        // Counts every listed report, including those that get no key below.
        summary.reports += reports.size();
        for (const ReportCandidate& candidate : reports) {
            std::string bytes;
            // A report that could not be read names no computer: it is left for a run to show.
            const bool read = directory.read(candidate.native, bytes);
            const Report report = Report::parse(std::move(bytes));
            const ReportInfo& info = report.info();
            if (read)
                history.computers.push_back({listed.path, candidate.name, info.computerName, info.macAddr, info.params[0]});
            // The lines are views, so report has to stay alive until the key is written.
            const std::vector<std::string_view>& lines = report.changeLines();
            // The last change line must hold '='; a report without change lines has nothing to
            // remember. The name is folded for the lookup in the ambiguous set.
            if (lines.empty() || lines.back().find('=') == std::string_view::npos ||
                !ProfileDocument::storableKey(candidate.name) || ambiguous.contains(foldCase(candidate.name)))
                continue;
            file.writeString(listed.path, candidate.name, newestKey(lines));
            ++summary.keys;
        }
        // The caller's settings get the same count as the file. The index ties the count to its
        // place in the list: the first directory writes Count_0.
        listed.expectedCount = std::to_string(reports.size());
        file.writeString("CheckDirs", "Count_" + std::to_string(i), listed.expectedCount);
    }
    update.commit();
    recordComputers(settings, history, clock, summary);
    return summary;
}

// Without recorded computers the last part is dropped, as in "2 directories, 40 reports, 38 keys
// written".
std::string summaryLine(const BaselineSummary& summary)
{
    return std::to_string(summary.directories) + " directories, " + std::to_string(summary.reports) + " reports, " +
           std::to_string(summary.keys) + " keys written" +
           (summary.computersRecorded ? ", " + std::to_string(summary.computersRecorded) + " computers in the history"
                                      : std::string());
}

}  // namespace corvinax
