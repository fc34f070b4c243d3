/*
 * Turns the outcome of a finished run into notifications: it decides whether there is anything to
 * tell, composes the summary, JSON and mail texts, and hands them to a command channel and a mail
 * channel. notifyAfterRun and sendDigestWhenDue are the two ways in; both pass the named
 * recipients through trustedRecipients before a channel gets anything to deliver, and report
 * through a Delivery. The digest path also reads and writes a date per channel in the history,
 * which decides when that channel is due again. Texts for people are composed in code page 1251,
 * and the mail body is converted to UTF-8 as its last step.
 */
#include "app/notification.h"

#include "app/notify_channel.h"

#include "app/digest.h"
#include "findings/result_tree.h"
#include "history/history_store.h"
#include "output/json_findings.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "settings/settings.h"

#include <algorithm>
#include <ctime>

namespace corvinax {

namespace {

// The command in the system's text: the command line's as given, the settings file's converted.
std::string commandOf(const Settings& settings)
{
    // A command given for this run replaces the file's one altogether; the two are never both
    // started.
    return settings.notifyCommandForThisRun.empty() ? cp1251ToUtf8(settings.notifyCommand)
                                                    : settings.notifyCommandForThisRun;
}

std::string shownTime(std::time_t moment)
{
    return formatDateTime(toLocal(moment));
}

// The computer's own line is written unconditionally, so the caller must first make sure there is
// a finding beneath it. Only direct children are looked at.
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
    // Nothing but separators means no choice was made, so the defaults (every kind on) are
    // returned. Without this test the loop below would meet no word and return every kind switched
    // off.
    if (text.find_first_not_of(" \t,;") == std::string_view::npos)
        return NotifyKinds{};
    // The members default to true, so all four are cleared here and each word switches its own
    // kind on.
    NotifyKinds kinds{false, false, false, false};
    std::string word;
    // Ends the current word and sets its flag; false means the word is no kind. An empty word is
    // accepted, so the comma and blank in "violators, critical" count as one gap, not as an error.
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
    // The last word has no separator after it: in "violators, critical" the loop has taken only
    // "violators", and "critical" is still waiting here.
    if (!take())
        return std::nullopt;
    return kinds;
}

// A run that did not take place gets one line for that, and the table and settings lines are held
// back as mere consequences. The JSON, history and counter lines do not depend on outcome.ran.
std::vector<std::string> runFailures(const CheckRunner::Outcome& outcome, bool saved)
{
    std::vector<std::string> failures;
    if (!outcome.ran)
        failures.emplace_back("Проверка не выполнена");
    // An export with no result at all counts as not written, just like one with any result other
    // than Written.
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

// A kind counts only when it is both let through and present. Planned work that did not happen
// goes under violators: with no violators and one unmet entry, that kind alone still makes the run
// worth telling.
bool worthTelling(const RunNews& news, const NotifyKinds& kinds)
{
    return (kinds.violators && (news.violators > 0 || !news.unmet.empty())) || (kinds.critical && news.critical > 0) ||
           (kinds.silent && !news.silent.empty()) || (kinds.failures && !news.failures.empty());
}

// The counts are the run's full ones, whatever NotifyOn lets through: the kinds decide whether a
// message goes, not what it says. Unmet planned work is not counted here.
std::string newsSummary(const RunNews& news)
{
    return "Corvinax: " + std::to_string(news.violators) + " нарушителей, " + std::to_string(news.critical) +
           " критических S.M.A.R.T., " + std::to_string(news.silent.size()) + " молчащих, " +
           std::to_string(news.failures.size()) + " ошибок";
}

std::string newsJson(const RunNews& news)
{
    // Taken over unchanged, so it must be empty or end with a line break; otherwise the first line
    // added below would run into its last one.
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
            // Top-level nodes that are not directories are messages of the run; only the two sorts
            // tested here belong in the mail.
            if (markOf(*top) != "<DIR>") {
                if (top->text.starts_with("Ожидаемое изменение") || top->text.starts_with("Неверный каталог"))
                    body += "\n" + top->text + "\n";
                continue;
            }
            // Collected apart from the body so that a directory's heading is written only when at
            // least one of its computers has a finding.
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
    // Converted once, at the very end: every piece appended above must still be in code page 1251,
    // as converting one earlier would encode it twice.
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
    // Mail addresses come from the file in every case, the command only when none was given for
    // this run. With a command for this run and no mail, nothing of the file's is used, and its
    // distrust is not reported.
    const bool fromFile = !settings.notifyMail.empty() ||
                          (settings.notifyCommandForThisRun.empty() && !settings.notifyCommand.empty());
    if (!fromFile || places.settingsFile.empty())
        return recipients;
    // Judged when the file was read, on the descriptor it was read through: a folder swapped since
    // changes nothing read, and a path looked at again could name another file.
    if (const std::optional<std::string>& why = settings.settingsDistrust) {
        // The delivery counts as failed even if a command given for this run still goes out
        // afterwards.
        delivery.ok = false;
        delivery.log.push_back("Уведомление не отправлено: файл настроек " + places.settingsFile + " " + *why +
                               ", NotifyCommand= и NotifyMail= из него не выполняются");
        if (settings.notifyCommandForThisRun.empty())
            recipients.command.clear();
        recipients.mail.clear();
    }
    return recipients;
}

// An empty command or address list gives no channel, which is how a recipient cleared by
// trustedRecipients drops out of the callers' loops.
std::vector<std::unique_ptr<NotifyChannel>> notifyChannels(const std::string& command, const std::string& mail,
                                                           const NotifyPlaces& places)
{
    std::vector<std::unique_ptr<NotifyChannel>> channels;
    if (!command.empty())
        channels.push_back(commandChannel(command, places.timeout));
    if (!mail.empty())
        channels.push_back(mailChannel(mail, places));
    return channels;
}

Delivery notifyAfterRun(const Settings& settings, const RunNews& news, const NotifyPlaces& places)
{
    Delivery delivery;
    // Asked first, so that a wrong NotifyOn is not reported when nobody would be told anyway.
    if (commandOf(settings).empty() && settings.notifyMail.empty())
        return delivery;
    const std::optional<NotifyKinds> kinds = parseNotifyOn(settings.notifyOn);
    if (!kinds) {
        delivery.ok = false;
        delivery.log.push_back("Уведомление не отправлено: NotifyOn=" + settings.notifyOn +
                               " (ожидаются violators, critical, silent, failures)");
        return delivery;
    }
    // Comes before the recipients are judged, so a run with nothing to tell does not log a
    // refusal.
    if (!worthTelling(news, *kinds))
        return delivery;
    const Recipients recipients = trustedRecipients(settings, places, delivery);
    const std::string summary = newsSummary(news);
    // The loop does not look at delivery.ok between channels, so a command reported as failed does
    // not keep the mail from going.
    for (const auto& channel : notifyChannels(recipients.command, recipients.mail, places))
        channel->deliverFindings(news, summary, delivery);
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
    // The digest is drawn from the history file only: a run whose history is a team's database has
    // its digest said as not sent, never one drawn from a file the run did not write.
    if (!settings.historyDatabaseForThisRun.empty()) {
        delivery.ok = false;
        delivery.log.push_back("Сводка не отправлена: сводку по истории в базе PostgreSQL программа не составляет");
        return delivery;
    }
    const std::string now = sortableDateTime(clock.now());
    // Counted from midnight, so the hour of the run does not matter: on the 10th the limit is the
    // start of the 4th, and a digest sent on the 3rd at 15:00 is due again even at 09:00.
    const std::string weekAgo = sortableDateTime(midnightDaysBefore(clock.now(), kWeek - 1));
    try {
        HistoryStore store(settings.historyFile);
        // A channel with no date yet is due. The dates are compared as text, which works only
        // while notes and limit are both written by sortableDateTime.
        const auto due = [&](const NotifyChannel& channel) {
            const std::optional<std::string> last = store.note(channel.digestNote());
            return !last || *last < weekAgo;
        };
        // Which ways are due is asked of the settings as written; what may be obeyed, afterwards.
        const auto named = notifyChannels(commandOf(settings), settings.notifyMail, places);
        // Leaving here keeps a refusal of the settings file out of the log on runs where no digest
        // is due, and spares reading the history for one.
        if (std::none_of(named.begin(), named.end(), [&](const auto& channel) { return due(*channel); }))
            return delivery;
        const Recipients recipients = trustedRecipients(settings, places, delivery);
        const std::vector<DirectoryDigest> digest = readDigest(settings.historyFile, kWeek, clock, settings.moveDays);
        const std::string summary = "Corvinax: сводка за " + std::to_string(kWeek) + " дней";
        for (const auto& channel : notifyChannels(recipients.command, recipients.mail, places)) {
            // Asked again for each channel, since one being due was enough to get this far.
            if (!due(*channel))
                continue;
            // A result of this channel's own: delivery.ok may already be false from a refused
            // recipient or an earlier channel, and testing it would leave a digest that went
            // without its date.
            Delivery sent;
            channel->deliverDigest(digest, kWeek, summary, sent);
            // The date moves only on success, so a failed channel keeps its old one and is still
            // due at the next run.
            if (sent.ok)
                store.setNote(channel->digestNote(), now);
            delivery.ok = delivery.ok && sent.ok;
            delivery.log.insert(delivery.log.end(), sent.log.begin(), sent.log.end());
        }
    } catch (const Error& error) {
        // Covers opening the history, reading the digest and delivering it; lines already gathered
        // from earlier channels stay in the log.
        delivery.ok = false;
        delivery.log.push_back(std::string("Сводка не отправлена: ") + error.what());
    }
    return delivery;
}

}  // namespace corvinax
