/*
 * Finds reports that have not been written for a given number of days and formats them as
 * tab-separated lines. findSilentReports goes through the listed directories, filters by last
 * write, reads the computer's name from what remains and sorts the result; silentReportLines turns
 * that list into text in the order it gets.
 */
#include "app/silent_reports.h"

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/report_directory.h"
#include "reports/report.h"
#include "settings/settings.h"

#include <algorithm>

namespace corvinax {

std::vector<SilentReport> findSilentReports(const Settings& settings, int days, const Clock& clock,
                                             RemoteFiles* remote)
{
    const LocalDateTime threshold = midnightDaysBefore(clock.now(), days);
    std::vector<SilentReport> silent;
    for (const CheckDirectory& listed : settings.checkDirs) {
        const ReportDirectory directory(listed.path, remote);
        for (const ReportCandidate& candidate : directory.list(true)) {
            // This test needs just the directory listing, so recent reports and links are never
            // opened.
            if (candidate.link || !isEarlier(toLocal(candidate.lastWrite), threshold))
                continue;
            std::string bytes;
            directory.read(candidate.native, bytes);
            std::string computer = Report::parse(std::move(bytes)).info().computerName;
            // A tab in a report must not shift the columns.
            std::replace_if(
                computer.begin(), computer.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }, '?');
            silent.push_back({listed.path, candidate.name, std::move(computer), candidate.lastWrite});
        }
    }
    // Reports with the same last write stay in the order of the settings and of the directory
    // listing.
    std::stable_sort(silent.begin(), silent.end(),
                     [](const SilentReport& a, const SilentReport& b) { return a.lastWrite < b.lastWrite; });
    return silent;
}

std::string silentReportLines(const std::vector<SilentReport>& reports)
{
    std::string text;
    for (const SilentReport& report : reports)
        text += report.directory + "\t" + report.file + "\t" + report.computer + "\t" +
                formatDateTime(toLocal(report.lastWrite)) + "\n";
    return text;
}

}  // namespace corvinax
