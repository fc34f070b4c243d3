/*
 * Turns a request naming a computer into stored acceptances of the lines the history shows for it.
 * The name is resolved to history ids first; the findings of those ids are then filtered against
 * earlier acceptances and the requested words, and what is left goes to the store in one call
 * before it is printed. One store, opened at the start, serves all these steps. Text is handled in
 * code page 1251 and becomes UTF-8 only on its way to the streams.
 */
#include "app/accept_command.h"

#include "app/exit_status.h"
#include "app/history_listing.h"
#include "check/acknowledge.h"
#include "history/acceptance_store.h"
#include "history/postgres_connection.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/text.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <unordered_set>

namespace corvinax {

namespace {

// Folds byte by byte, so the text keeps its length; both sides of a comparison must pass through
// here.
std::string folded(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(foldByte(static_cast<unsigned char>(c)));
    return result;
}

// Every word of the request somewhere in the line, letter case aside.
bool holdsEveryWord(const std::string& text, const std::string& words)
{
    const std::string line = folded(text);
    std::size_t start = 0;
    const std::string wanted = folded(words);
    while (start < wanted.size()) {
        // The last word has no space after it, so npos is cut down to the size. For "ab cd" the
        // ends are 2 and 5, and start then becomes 6, which stops the loop.
        const std::size_t end = std::min(wanted.find(' ', start), wanted.size());
        // Two spaces in a row give end == start, an empty word that is skipped. Words are matched
        // as plain substrings, so one may sit inside a longer word.
        if (end > start && line.find(wanted.substr(start, end - start)) == std::string::npos)
            return false;
        start = end + 1;
    }
    return true;
}

std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps a lone "/" from becoming an empty path, which would read as no directory
    // at all.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The computers of that name in the directory asked for; a name found in several directories with
// none asked for is said and gives nothing.
std::vector<std::int64_t> computersAsked(AcceptanceStore& store, const AcceptRequest& request, std::ostream& err,
                                         bool& ambiguous)
{
    std::vector<std::int64_t> chosen;
    std::set<std::string> directories;
    for (const std::int64_t id : store.computersNamed(request.computer, {})) {
        const std::optional<HistoryComputerRow> row = store.computerById(id);
        // An id without a row is passed over. Directories are compared without their trailing
        // slashes, so "/srv/a/" in the request finds "/srv/a".
        if (!row || (!request.directory.empty() &&
                     withoutTrailingSlash(row->directory) != withoutTrailingSlash(request.directory)))
            continue;
        chosen.push_back(id);
        directories.insert(row->directory);
    }
    // One name may have several ids in a single directory; only a second directory makes the
    // request ambiguous.
    ambiguous = directories.size() > 1;
    if (ambiguous) {
        std::string listed;
        for (const std::string& directory : directories)
            listed += (listed.empty() ? "" : ", ") + directory;
        err << cp1251ToUtf8("Компьютер " + request.computer + " есть в нескольких каталогах проверки (" + listed +
                            "): укажите --directory")
            << std::endl;
    }
    // The ids are filled in either way, so the caller tests the flag before using them.
    return chosen;
}

// What the newest runs showed of those computers, less what was accepted since.
std::vector<Acknowledgement> linesToAccept(AcceptanceStore& store, const std::vector<std::int64_t>& computers,
                                           const AcceptRequest& request, const std::string& at)
{
    const std::unordered_set<std::string> accepted = acknowledgementKeys(store.acknowledgements());
    std::vector<Acknowledgement> lines;
    for (const std::int64_t computer : computers) {
        for (const ShownLine& shown : store.newestFindingLines(computer)) {
            // An acceptance stored with an empty time key covers the same text at whatever time it
            // is shown, hence the second lookup.
            if (accepted.contains(acknowledgementKey(shown.directory, shown.listedName, shown.timeKey, shown.text)) ||
                accepted.contains(acknowledgementKey(shown.directory, shown.listedName, {}, shown.text)) ||
                !holdsEveryWord(shown.text, request.grep))
                continue;
            lines.push_back({shown.directory, shown.listedName, shown.computerName, std::string(lineKindOf(shown.text)),
                             shown.text, localUserName(), at, shown.timeKey, request.comment});
        }
    }
    return lines;
}

}  // namespace

int acceptFromCommandLine(const std::string& history, const AcceptRequest& request, const Clock& clock,
                          std::ostream& out, std::ostream& err)
{
    // A connection string names no file, so the check for a missing history file applies only to
    // the other form.
    if (const std::optional<std::string> none = isConnectionString(history) ? std::nullopt : noHistoryFile(history)) {
        err << cp1251ToUtf8(*none) << std::endl;
        return exitCode(ExitStatus::Nothing);
    }
    try {
        const std::unique_ptr<AcceptanceStore> opened = openAcceptanceStore(history);
        AcceptanceStore& store = *opened;
        bool ambiguous = false;
        const std::vector<std::int64_t> computers = computersAsked(store, request, err, ambiguous);
        // computersAsked has already written the reason to err.
        if (ambiguous)
            return exitCode(ExitStatus::Usage);
        const std::vector<Acknowledgement> lines =
            linesToAccept(store, computers, request, sortableDateTime(clock.now()));
        // Also reached when the name is unknown or everything shown was accepted before.
        if (lines.empty()) {
            err << cp1251ToUtf8("Нет строк для принятия: " + request.computer) << std::endl;
            return exitCode(ExitStatus::Nothing);
        }
        // Stored before anything is printed: if this throws, out has not listed lines as accepted.
        store.acknowledge(lines);
        for (const Acknowledgement& line : lines)
            out << cp1251ToUtf8(line.computerName + "\t" + line.timeKey + "\t" + line.text) << "\n";
        out.flush();
        return exitCode(ExitStatus::Success);
    } catch (const Error& error) {
        err << cp1251ToUtf8(error.what()) << std::endl;
        return exitCode(ExitStatus::Failed);
    }
}

}  // namespace corvinax
