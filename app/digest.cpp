/*
 * Summarises the last days of the history per check directory, as text for people or as JSON Lines
 * for programs. The store does the counting for a span worked out from the clock; both writers
 * then walk the same table of counts, so they show the same figures in the same order. Printing
 * checks that a history file exists first and turns failures into exit codes.
 */
#include "app/digest.h"

#include "app/exit_status.h"

#include "app/history_listing.h"

#include "findings/node_images.h"
#include "output/json_findings.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/date_text.h"

#include <ostream>

namespace corvinax {

namespace {

// Ties a counter of DirectoryDigest to its two names. The member pointer lets one loop print every
// counter, so a new one needs only a row in the table.
struct Count {
    const char* name;   // the JSON field
    const char* label;  // the text's words
    std::int64_t DirectoryDigest::*field;
};

// The row order is the output order in both forms, and the first column becomes the JSON field
// names, so renaming one changes what programs read.
constexpr Count kCounts[] = {
    {"violators", "нарушителей", &DirectoryDigest::violators},
    {"new_computers", "новых компьютеров", &DirectoryDigest::newComputers},
    {"renamed_computers", "переименовано компьютеров", &DirectoryDigest::renamedComputers},
    {"critical_readings", "критических показаний S.M.A.R.T.", &DirectoryDigest::criticalReadings},
    {"silent_computers", "замолчавших компьютеров", &DirectoryDigest::silentComputers},
    {"acknowledgements", "принятых изменений", &DirectoryDigest::acknowledgements},
    {"expected_changes", "ожидаемых изменений", &DirectoryDigest::expectedChanges},
};

}  // namespace

std::vector<DirectoryDigest> readDigest(const std::string& historyFile, int days, const Clock& clock, int moveDays)
{
    // Today counts as one of the days, hence days - 1: for 7 days on the 10th the span starts at
    // midnight on the 4th.
    const std::string since = sortableDateTime(midnightDaysBefore(clock.now(), days - 1));
    // Reaches back twice the span: for 7 days the offset is 13 instead of 6, which puts this bound
    // one full span before the other.
    const std::string silentSince =
        sortableDateTime(midnightDaysBefore(clock.now(), 2 * days - 1));
    return HistoryStore(historyFile, HistoryStore::Open::ExistingOnly).digest(since, silentSince, kImageSmartCritical,
                                                                                moveDays);
}

// The result is in code page 1251, and printDigest converts it; digestJson's result is written as
// it is.
std::string digestText(const std::vector<DirectoryDigest>& digest, int days)
{
    std::string text = "Сводка за " + std::to_string(days) + " дн.\n";
    // An empty digest still gives the heading and this sentence, whereas the JSON form gives no
    // output at all.
    if (digest.empty())
        text += "История ничего не знает об этих днях.\n";
    for (const DirectoryDigest& directory : digest) {
        text += "\n" + directory.directory + "\n";
        for (const Count& count : kCounts)
            text += "  " + std::string(count.label) + ": " + std::to_string(directory.*count.field) + "\n";
        for (const std::string& part : directory.missingParts)
            text += "  пропало: " + part + "\n";
    }
    return text;
}

// Each directory becomes one object on a line of its own, with no array around them, so the lines
// can be read one at a time.
std::string digestJson(const std::vector<DirectoryDigest>& digest, int days)
{
    std::string json;
    for (const DirectoryDigest& directory : digest) {
        json += "{\"directory\":";
        appendJsonString(json, directory.directory);
        json += ",\"days\":" + std::to_string(days);
        for (const Count& count : kCounts)
            json += ",\"" + std::string(count.name) + "\":" + std::to_string(directory.*count.field);
        json += ",\"missing_parts\":[";
        for (std::size_t i = 0; i < directory.missingParts.size(); ++i) {
            // A comma goes before every element but the first, so an empty list stays "[]".
            json += i == 0 ? "" : ",";
            appendJsonString(json, directory.missingParts[i]);
        }
        json += "]}\n";
    }
    return json;
}

int printDigest(const std::string& historyFile, int days, bool json, const Clock& clock, std::ostream& out,
                std::ostream& err, int moveDays)
{
    if (const std::optional<std::string> none = noHistoryFile(historyFile)) {
        err << cp1251ToUtf8(*none) << std::endl;
        return exitCode(ExitStatus::Nothing);
    }
    try {
        const std::vector<DirectoryDigest> digest = readDigest(historyFile, days, clock, moveDays);
        out << (json ? digestJson(digest, days) : cp1251ToUtf8(digestText(digest, days)));
        // Flushed before the stream is tested, so that a write error still held back by buffering
        // is seen here and not lost after a successful exit code.
        out.flush();
        if (!out) {
            err << cp1251ToUtf8("Не удалось вывести сводку") << std::endl;
            return exitCode(ExitStatus::Failed);
        }
        // A digest without directories also ends here: only a missing history file gives Nothing.
        return exitCode(ExitStatus::Success);
    } catch (const Error& error) {
        err << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::Failed);
    }
}

}  // namespace corvinax
