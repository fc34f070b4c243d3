#include "app/notification.h"

#include "app/digest.h"
#include "findings/result_tree.h"
#include "history/history_store.h"
#include "output/json_findings.h"
#include "output/notify_mail.h"
#include "platform/calendar.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/command_words.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The command in the system's text: the command line's as given, the settings file's converted.
std::string commandOf(const Settings& settings)
{
    return settings.notifyCommandForThisRun.empty() ? cp1251ToUtf8(settings.notifyCommand)
                                                    : settings.notifyCommandForThisRun;
}

// What a child wrote, fit for a log line in code page 1251: no control characters that could
// forge a line or move a terminal's cursor.
std::string loggable(std::string_view utf8)
{
    std::string text(utf8);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return utf8ToCp1251(text);
}

// A child's line in the log is a hint, not a dump: a command that writes a line of hundreds of
// megabytes gets its first 500 bytes there (cut between characters), and "..." after them.
std::string cutForLog(std::string_view utf8)
{
    constexpr std::size_t kLoggedBytes = 500;
    if (utf8.size() <= kLoggedBytes)
        return std::string(utf8);
    std::size_t end = kLoggedBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return std::string(utf8.substr(0, end)) + "...";
}

std::string seconds(std::chrono::milliseconds timeout)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// The command's end as a log line, with the last line it wrote to its standard error.
std::string commandEnd(const std::string& command, const ChildOutcome& outcome, std::chrono::milliseconds timeout)
{
    std::string line = "Уведомление: команда " + loggable(command);
    switch (outcome.end) {
    case ChildOutcome::End::Exited: line += " завершилась с кодом " + std::to_string(outcome.status); break;
    case ChildOutcome::End::Signalled: line += " прервана сигналом " + std::to_string(outcome.status); break;
    case ChildOutcome::End::TimedOut: line += " не закончилась за " + seconds(timeout) + " с и остановлена"; break;
    case ChildOutcome::End::NotStarted: return line + " не запущена: " + loggable(outcome.failure);
    }
    if (!outcome.failure.empty())
        line += " (" + loggable(outcome.failure) + ")";
    if (!outcome.lastErrorLine.empty())
        line += "; последняя строка ошибок: " + loggable(cutForLog(outcome.lastErrorLine));
    return line;
}

void runCommand(const std::string& command, std::string input, Environment environment,
                std::chrono::milliseconds timeout, Delivery& delivery)
{
    const std::optional<std::vector<std::string>> words = splitCommandWords(command);
    if (!words || words->empty()) {
        delivery.ok = false;
        delivery.log.push_back("Уведомление: команда " + loggable(command) +
                               " не разобрана (пустая или незакрытая кавычка)");
        return;
    }
    ChildOutcome outcome;
    try {
        outcome = runChild({*words, std::move(environment), std::move(input), timeout});
    } catch (const Error& error) {
        outcome.failure = error.what();  // words the system cannot pass: a zero byte, say
    }
    delivery.ok = delivery.ok && outcome.succeeded();
    delivery.log.push_back(commandEnd(command, outcome, timeout));
}

void sendMailTo(const std::string& addresses, const std::string& subject, const std::string& body,
                const NotifyPlaces& places, Delivery& delivery)
{
    const std::string failed = "Уведомление по почте не отправлено: ";
    if (::access(places.sendmail.c_str(), X_OK) != 0) {
        delivery.ok = false;
        delivery.log.push_back(failed + "нет " + places.sendmail);
        return;
    }
    try {
        const MailMessage message{mailRecipients(cp1251ToUtf8(addresses)), cp1251ToUtf8(subject), body};
        const ChildOutcome outcome = sendMail(message, std::time(nullptr), places.sendmail, {}, places.timeout);
        if (outcome.succeeded()) {
            delivery.log.push_back("Уведомление по почте отправлено: " + addresses);
            return;
        }
        delivery.ok = false;
        delivery.log.push_back(failed + commandEnd(places.sendmail, outcome, places.timeout));
    } catch (const Error& error) {
        delivery.ok = false;
        delivery.log.push_back(failed + loggable(error.what()));
    }
}

std::string shownTime(std::time_t moment)
{
    return formatDateTime(toLocal(moment));
}

void appendComputer(std::string& body, const ResultNode& computer)
{
    body += "  " + computer.text + "\n";
    for (const auto& line : computer.children()) {
        if (isFinding(*line))
            body += "    " + line->text + "\n";
    }
}

}  // namespace

std::optional<NotifyKinds> parseNotifyOn(std::string_view text)
{
    if (text.find_first_not_of(" \t,;") == std::string_view::npos)
        return NotifyKinds{};
    NotifyKinds kinds{false, false, false, false};
    std::string word;
    const auto take = [&]() {
        if (word.empty())
            return true;
        const std::string folded = foldCase(word);
        word.clear();
        for (auto [name, flag] :
             {std::pair{"violators", &NotifyKinds::violators}, std::pair{"critical", &NotifyKinds::critical},
              std::pair{"silent", &NotifyKinds::silent}, std::pair{"failures", &NotifyKinds::failures}}) {
            if (folded == name) {
                kinds.*flag = true;
                return true;
            }
        }
        return false;
    };
    for (const char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!take())
                return std::nullopt;
        } else {
            word += c;
        }
    }
    if (!take())
        return std::nullopt;
    return kinds;
}

std::vector<std::string> runFailures(const CheckRunner::Outcome& outcome, bool saved)
{
    std::vector<std::string> failures;
    if (!outcome.ran)
        failures.emplace_back("Проверка не выполнена");
    if (outcome.ran && (!outcome.exported || *outcome.exported != ExportResult::Written))
        failures.emplace_back("Таблица склада не записана");
    if (outcome.ran && !saved)
        failures.emplace_back("Файл настроек не сохранён");
    if (outcome.jsonFailed)
        failures.emplace_back("Файл JSON не записан");
    if (outcome.historyFailed)
        failures.emplace_back("История не записана");
    if (outcome.invalidDirectories > 0)
        failures.push_back("Неверных каталогов: " + std::to_string(outcome.invalidDirectories));
    if (outcome.interruptedDirectories > 0)
        failures.push_back("Каталогов, чтение которых прервано: " + std::to_string(outcome.interruptedDirectories));
    if (outcome.unreadReports > 0)
        failures.push_back("Не прочитано отчётов: " + std::to_string(outcome.unreadReports));
    return failures;
}

bool worthTelling(const RunNews& news, const NotifyKinds& kinds)
{
    return (kinds.violators && (news.violators > 0 || !news.unmet.empty())) || (kinds.critical && news.critical > 0) ||
           (kinds.silent && !news.silent.empty()) || (kinds.failures && !news.failures.empty());
}

std::string newsSummary(const RunNews& news)
{
    return "Corvinax: " + std::to_string(news.violators) + " нарушителей, " + std::to_string(news.critical) +
           " критических S.M.A.R.T., " + std::to_string(news.silent.size()) + " молчащих, " +
           std::to_string(news.failures.size()) + " ошибок";
}

std::string newsJson(const RunNews& news)
{
    std::string json = news.findingsJson;
    for (const SilentReport& report : news.silent) {
        json += "{\"kind\":\"silent\",\"directory\":";
        appendJsonString(json, report.directory);
        json += ",\"file\":";
        appendJsonString(json, report.file);
        json += ",\"computer\":";
        appendJsonString(json, report.computer);
        json += ",\"last_write\":";
        appendJsonString(json, shownTime(report.lastWrite));
        json += "}\n";
    }
    for (const std::string& failure : news.failures) {
        json += "{\"kind\":\"failure\",\"text\":";
        appendJsonString(json, failure);
        json += "}\n";
    }
    return json;
}

std::string newsBody(const RunNews& news)
{
    std::string body = newsSummary(news) + "\nСостояние проверки: " + std::to_string(news.status) + "\n";
    if (news.tree) {
        for (const auto& top : news.tree->topLevel()) {
            if (markOf(*top) != "<DIR>") {
                if (top->text.starts_with("Ожидаемое изменение") || top->text.starts_with("Неверный каталог"))
                    body += "\n" + top->text + "\n";
                continue;
            }
            std::string directory;
            for (const auto& computer : top->children()) {
                if (computer->level() == 1 && computer->hasChildren() && isFinding(*computer))
                    appendComputer(directory, *computer);
            }
            if (!directory.empty())
                body += "\n" + top->text + "\n" + directory;
        }
    }
    if (!news.silent.empty()) {
        body += "\nМолчащие компьютеры:\n";
        for (const SilentReport& report : news.silent)
            body += "  " + report.directory + "  " + report.file + "  " + report.computer + "  " +
                    shownTime(report.lastWrite) + "\n";
    }
    if (!news.failures.empty()) {
        body += "\nОшибки:\n";
        for (const std::string& failure : news.failures)
            body += "  " + failure + "\n";
    }
    if (!news.logFile.empty())
        body += "\nЖурнал: " + news.logFile + "\n";
    return cp1251ToUtf8(body);
}

// The settings file's command and addresses, unless someone besides its owner could have put them
// there; the command line's command is the caller's own.
struct Recipients {
    std::string command;
    std::string mail;
};

Recipients trustedRecipients(const Settings& settings, const NotifyPlaces& places, Delivery& delivery)
{
    Recipients recipients{commandOf(settings), settings.notifyMail};
    const bool fromFile = !settings.notifyMail.empty() ||
                          (settings.notifyCommandForThisRun.empty() && !settings.notifyCommand.empty());
    if (!fromFile || places.settingsFile.empty())
        return recipients;
    // Judged when the file was read, on the descriptor it was read through: a folder swapped since
    // changes nothing read, and a path looked at again could name another file.
    if (const std::optional<std::string>& why = settings.settingsDistrust) {
        delivery.ok = false;
        delivery.log.push_back("Уведомление не отправлено: файл настроек " + places.settingsFile + " " + *why +
                               ", NotifyCommand= и NotifyMail= из него не выполняются");
        if (settings.notifyCommandForThisRun.empty())
            recipients.command.clear();
        recipients.mail.clear();
    }
    return recipients;
}

Delivery notifyAfterRun(const Settings& settings, const RunNews& news, const NotifyPlaces& places)
{
    Delivery delivery;
    if (commandOf(settings).empty() && settings.notifyMail.empty())
        return delivery;
    const std::optional<NotifyKinds> kinds = parseNotifyOn(settings.notifyOn);
    if (!kinds) {
        delivery.ok = false;
        delivery.log.push_back("Уведомление не отправлено: NotifyOn=" + settings.notifyOn +
                               " (ожидаются violators, critical, silent, failures)");
        return delivery;
    }
    if (!worthTelling(news, *kinds))
        return delivery;
    const auto [command, mail] = trustedRecipients(settings, places, delivery);
    const std::string summary = newsSummary(news);
    if (!command.empty()) {
        runCommand(command, newsJson(news),
                   {{"CORVINAX_VIOLATORS", std::to_string(news.violators)},
                    {"CORVINAX_CRITICAL", std::to_string(news.critical)},
                    {"CORVINAX_SILENT", std::to_string(news.silent.size())},
                    {"CORVINAX_STATUS", std::to_string(news.status)},
                    {"CORVINAX_LOG", cp1251ToUtf8(news.logFile)},
                    {"CORVINAX_SUMMARY", cp1251ToUtf8(summary)}},
                   places.timeout, delivery);
    }
    if (!mail.empty())
        sendMailTo(mail, summary, newsBody(news), places, delivery);
    return delivery;
}

// Each way keeps its own date: a mail that went is not sent again because the command failed.
Delivery sendDigestWhenDue(const Settings& settings, const Clock& clock, const NotifyPlaces& places)
{
    constexpr int kWeek = 7;
    Delivery delivery;
    if (foldCase(settings.notifyDigest) != "weekly" || settings.historyFile.empty() ||
        (commandOf(settings).empty() && settings.notifyMail.empty()))
        return delivery;
    const std::string now = HistoryStore::sortableTime(formatDateTime(clock.now()));
    const std::string weekAgo = HistoryStore::sortableTime(formatDateTime(midnightDaysBefore(clock.now(), kWeek - 1)));
    try {
        HistoryStore store(settings.historyFile);
        const auto due = [&](const char* note) {
            const std::optional<std::string> last = store.note(note);
            return !last || *last < weekAgo;
        };
        const bool commandDue = !commandOf(settings).empty() && due("last_digest_command");
        const bool mailDue = !settings.notifyMail.empty() && due("last_digest_mail");
        if (!commandDue && !mailDue)
            return delivery;
        const auto [command, mail] = trustedRecipients(settings, places, delivery);
        const std::vector<DirectoryDigest> digest = readDigest(settings.historyFile, kWeek, clock, settings.moveDays);
        const std::string summary = "Corvinax: сводка за " + std::to_string(kWeek) + " дней";
        if (commandDue && !command.empty()) {
            Delivery sent;
            runCommand(command, digestJson(digest, kWeek),
                       {{"CORVINAX_DIGEST", std::to_string(kWeek)}, {"CORVINAX_SUMMARY", cp1251ToUtf8(summary)}},
                       places.timeout, sent);
            if (sent.ok)
                store.setNote("last_digest_command", now);
            delivery.ok = delivery.ok && sent.ok;
            delivery.log.insert(delivery.log.end(), sent.log.begin(), sent.log.end());
        }
        if (mailDue && !mail.empty()) {
            Delivery sent;
            sendMailTo(mail, summary, cp1251ToUtf8(digestText(digest, kWeek)), places, sent);
            if (sent.ok)
                store.setNote("last_digest_mail", now);
            delivery.ok = delivery.ok && sent.ok;
            delivery.log.insert(delivery.log.end(), sent.log.begin(), sent.log.end());
        }
    } catch (const Error& error) {
        delivery.ok = false;
        delivery.log.push_back(std::string("Сводка не отправлена: ") + error.what());
    }
    return delivery;
}

}  // namespace corvinax
