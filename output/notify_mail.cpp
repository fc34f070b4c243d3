#include "output/notify_mail.h"

#include "platform/error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvinax {

namespace {

// RFC 5322 asks header lines to stay within 78 characters.
constexpr std::size_t kLineLimit = 78;
constexpr std::string_view kSubject = "Subject: ";
constexpr std::string_view kWordStart = "=?UTF-8?B?";
constexpr std::string_view kWordEnd = "?=";
// Bytes of the subject in one encoded-word: 42 bytes are 56 base64 characters, and the first line
// "Subject: =?UTF-8?B?...?=" is then 77 characters long; a folded line, one blank shorter.
constexpr std::size_t kWordBytes = 42;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// A recipient is written into the header as it is and is the address sendmail takes from there.
void checkRecipient(const std::string& recipient)
{
    std::string shown = recipient;
    std::replace_if(
        shown.begin(), shown.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
    if (recipient.empty())
        throw Error("An empty mail recipient");
    if (std::any_of(recipient.begin(), recipient.end(), isLineBreak))
        throw Error("A mail recipient holds a line break: " + shown);
    if (std::any_of(recipient.begin(), recipient.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        throw Error("A mail recipient holds a control character: " + shown);
    if (recipient.front() == '-')
        throw Error("A mail recipient begins with '-': " + shown);
}

std::string base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        text += kDigits[value >> 18 & 63];
        text += kDigits[value >> 12 & 63];
        text += kDigits[value >> 6 & 63];
        text += kDigits[value & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2)
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += kDigits[value >> 18 & 63];
        text += kDigits[value >> 12 & 63];
        text += left == 2 ? kDigits[value >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::string toHeader(const std::vector<std::string>& recipients)
{
    std::string header;
    std::string line = "To:";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const std::string piece = recipients[i] + (i + 1 < recipients.size() ? "," : "");
        if (i > 0 && line.size() + 1 + piece.size() > kLineLimit) {
            header += line + "\n";
            line.clear();
        }
        line += " " + piece;
    }
    return header + line + "\n";
}

// Plain text goes as it is, so that the subject reads well even where nothing decodes it.
bool plainSubject(std::string_view subject)
{
    return kSubject.size() + subject.size() <= kLineLimit && subject.find("=?") == std::string_view::npos &&
           std::all_of(subject.begin(), subject.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Each encoded-word holds whole characters (RFC 2047 forbids splitting one), so a piece ends before
// a UTF-8 continuation byte.
std::string subjectHeader(std::string_view subject)
{
    if (plainSubject(subject))
        return std::string(kSubject) + std::string(subject) + "\n";
    std::string header(kSubject);
    std::size_t at = 0;
    while (at < subject.size()) {
        std::size_t end = std::min(at + kWordBytes, subject.size());
        while (end > at && end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80)
            --end;
        // Not UTF-8 at all: any cut keeps the bytes.
        if (end == at)
            end = std::min(at + kWordBytes, subject.size());
        if (at > 0)
            header += "\n ";
        header += std::string(kWordStart) + base64(subject.substr(at, end - at)) + std::string(kWordEnd);
        at = end;
    }
    return header + "\n";
}

// Day and month names in English whatever the locale, as RFC 5322 has them.
std::string dateHeader(std::time_t date)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    if (!::localtime_r(&date, &local))
        throw Error("The time of the mail is out of range");
    const long offset = std::labs(local.tm_gmtoff) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld\n", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_gmtoff < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

// SMTP knows only CR LF line ends, and a lone CR confuses the servers on the way.
// A line of mail may hold 998 octets: a longer one (a report's line can be anything) is broken
// before that, between two UTF-8 characters, instead of being refused or cut by a server.
constexpr std::size_t kLongestLine = 990;

void appendLine(std::string& text, std::string_view line)
{
    while (line.size() > kLongestLine) {
        std::size_t cut = kLongestLine;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == 0)
            cut = kLongestLine;
        text.append(line.substr(0, cut)).push_back('\n');
        line.remove_prefix(cut);
    }
    text.append(line).push_back('\n');
}

std::string bodyLines(std::string_view body)
{
    std::string text;
    text.reserve(body.size() + 1);
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            appendLine(text, body.substr(start));
            break;
        }
        appendLine(text, body.substr(start, end - start));
        start = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
    }
    return text;
}

}  // namespace

std::vector<std::string> mailRecipients(std::string_view list)
{
    std::vector<std::string> addresses;
    constexpr std::string_view kSeparators = ",; \t\r\n";
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t start = list.find_first_not_of(kSeparators, at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(list.find_first_of(kSeparators, start), list.size());
        addresses.emplace_back(list.substr(start, end - start));
        at = end;
    }
    return addresses;
}

std::string composeMail(const MailMessage& message, std::time_t date)
{
    if (message.recipients.empty())
        throw Error("The mail has no recipient");
    for (const std::string& recipient : message.recipients)
        checkRecipient(recipient);
    std::string subject = message.subject;
    std::erase_if(subject, isLineBreak);
    return toHeader(message.recipients) + subjectHeader(subject) + dateHeader(date) +
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n"
           "\n" +
           bodyLines(message.body);
}

// -i: a line of a single dot is text of the body, not the end of the message.
ChildOutcome sendMail(const MailMessage& message, std::time_t date, const std::string& sendmailPath,
                      std::vector<std::pair<std::string, std::string>> environment, std::chrono::milliseconds timeout)
{
    ChildRun run;
    run.input = composeMail(message, date);
    run.arguments = {sendmailPath, "-t", "-i"};
    run.environment = std::move(environment);
    run.timeout = timeout;
    return runChild(run);
}

}  // namespace corvinax
