/*
 * Answers a search of the history with one output line per change found. listHistory rejects
 * requests that cannot be answered, opens the store, narrows the query to the computers and date
 * asked for, and writes each hit from within the store's callback, so results are not gathered in
 * memory first. The exit status then tells hits, no hits and failures apart.
 */
#include "app/history_listing.h"

#include "app/exit_status.h"

#include "platform/date_text.h"
#include "history/history_search.h"
#include "history/history_store.h"
#include "output/json_findings.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <cerrno>
#include <ostream>
#include <sys/stat.h>

namespace corvinax {

namespace {

// True only when the path itself does not exist. lstat does not follow links, so a dangling link
// counts as present, and other errors, such as a denied directory, are left to surface when the
// store is opened.
bool missing(const std::string& path)
{
    struct stat info {};
    return ::lstat(nativePath(path).c_str(), &info) != 0 && errno == ENOENT;
}

// Reads the parts by fixed position and ignores the separators: "2024-03-05 14:07:09" gives 2024,
// 3, 5, 14, 7, 9. Text under 19 characters gives a default value.
LocalDateTime localTime(const std::string& sortable)
{
    if (sortable.size() < 19)
        return {};
    const auto number = [&sortable](std::size_t at, std::size_t size) { return std::stoi(sortable.substr(at, size)); };
    return {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
}

// A field of a tab-separated line keeps to its line and its column.
std::string field(std::string text)
{
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

// Nine columns, the last being "dropped" or "change". The texts pass through field() so that a tab
// or line break inside one cannot shift the columns. The result is still in code page 1251;
// listHistory converts it.
std::string tabLine(const ChangeHit& hit, const HistoryComputerRow& computer)
{
    return field(hit.timeKey) + "\t" + field(computer.directory) + "\t" + field(computer.listedName) + "\t" +
           field(computer.computerName) + "\t" + field(computer.user) + "\t" + field(computer.mac) + "\t" +
           field(hit.text) + "\t" + field(hit.mark) + "\t" + (hit.dropped ? "dropped" : "change") + "\n";
}

// Stamped with the start of the run that found the change, not with the time of the listing.
std::string jsonLine(const ChangeHit& hit, const HistoryComputerRow& computer)
{
    JsonFindings line(isoTime(localTime(hit.runStarted)));
    line.addChange({computer.directory, computer.listedName, computer.computerName, computer.user, computer.mac},
                   hit.timeKey + "=" + hit.text, hit.mark, false, hit.picture, hit.dropped ? "dropped" : "change");
    return line.lines();
}

}  // namespace

std::optional<std::string> noHistoryFile(const std::string& historyFile)
{
    // Tested before the file lookup, so that a history switched off is not reported as a missing
    // file.
    if (historyFile.empty())
        return "История не ведётся: HistoryFile= пуст";
    if (missing(historyFile))
        return "Нет файла истории " + historyFile;
    return std::nullopt;
}

int listHistory(const std::string& historyFile, const HistoryRequest& request, std::ostream& out, std::ostream& err)
{
    // Brackets, stars or blanks alone would find nothing, and "no lines" would be a false answer.
    if (request.grepGiven && fullTextQuery(request.grep).empty()) {
        err << cp1251ToUtf8("Нечего искать: --grep \"" + request.grep + "\" не содержит ни букв, ни цифр") << std::endl;
        return exitCode(ExitStatus::Usage);
    }
    if (const std::optional<std::string> none = noHistoryFile(historyFile)) {
        err << cp1251ToUtf8(*none) << std::endl;
        return exitCode(ExitStatus::Nothing);
    }
    try {
        HistoryStore store(historyFile, HistoryStore::Open::ExistingOnly);
        ChangeQuery query;
        if (!request.computer.empty() || !request.mac.empty()) {
            query.computers = store.computersNamed(request.computer, request.mac);
            // An empty list in the query is also what a search without a computer filter has, so
            // going on would list other computers' changes.
            if (query.computers.empty())
                return exitCode(ExitStatus::Nothing);
        }
        // An empty string stands for no lower date limit.
        query.since = request.since.empty() ? std::string() : sortableDay(request.since).value_or("");
        query.text = request.grep;
        std::size_t hits = 0;
        std::optional<HistoryComputerRow> computer;
        store.findChanges(query, [&](const ChangeHit& hit) {
            // The row is kept while consecutive hits share a computer: hits from computers 4, 4,
            // 7, 4 take three lookups.
            if (!computer || computer->id != hit.computer)
                computer = store.computerById(hit.computer);
            const std::string line = request.json ? jsonLine(hit, *computer) : cp1251ToUtf8(tabLine(hit, *computer));
            out << line;
            ++hits;
            // Tells findChanges whether the output still takes lines; false after a failed write.
            return static_cast<bool>(out);
        });
        out.flush();
        // Lines that did not reach their reader (a full disk, a closed pipe) are no answer.
        if (!out) {
            err << cp1251ToUtf8("Не удалось вывести строки истории") << std::endl;
            return exitCode(ExitStatus::Failed);
        }
        return exitCode(hits > 0 ? ExitStatus::Success : ExitStatus::Nothing);
    } catch (const Error& error) {
        err << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::Failed);
    }
}

}  // namespace corvinax
