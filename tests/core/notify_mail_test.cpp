/*
 * Composes mails with composeMail, takes them apart again with parseMail, decodeHeader and dateOf,
 * and compares the pieces with what went in. Subjects, bodies, recipient lists and refused
 * recipients are tables of named cases, each table run by one parameterised test. The moment of
 * sending is passed in, mostly as kDate, so the composed text does not depend on the clock. The
 * last test hands a mail to the machine's sendmail and reads it back from an SmtpSink; it is
 * skipped where either of the two cannot be used.
 */
#include "output/notify_mail.h"

#include "platform/error.h"
#include "support/mail_text.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::decodeHeader;
using test::Header;
using test::ParsedMail;
using test::parseMail;
using test::TempDir;
using test::writeFile;

// "Отчёт: изменения на ПК-07" (a report: changes on PC-07), in UTF-8.
const std::string kCyrillicSubject = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82: "
                                     "\xD0\xB8\xD0\xB7\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
                                     "\xD0\xBD\xD0\xB0 \xD0\x9F\xD0\x9A-07";
// "Диск" (disk) and "Память" (memory), in UTF-8.
const std::string kDisk = "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA";
const std::string kMemory = "\xD0\x9F\xD0\xB0\xD0\xBC\xD1\x8F\xD1\x82\xD1\x8C";
// 2025-12-12 08:00:00 UTC.
constexpr std::time_t kDate = 1765526400;

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// The time a Date header names, whatever the local time zone.
std::time_t dateOf(const std::string& value)
{
    // English names whatever the locale, in calendar order, so that the index found below is
    // tm_mon, 0 to 11.
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Three letters and the terminating zero: the %3 widths in the format below must not outgrow
    // these arrays.
    char day[4] = {};
    char month[4] = {};
    char sign = 0;
    std::tm moment{};
    int hours = 0;
    int minutes = 0;
    // All ten conversions must succeed, so a missing field or other punctuation gives -1. The two
    // %2d at the end split an offset: "+0330" becomes sign '+', 3 hours and 30 minutes.
    if (std::sscanf(value.c_str(), "%3[A-Za-z], %d %3s %d %d:%d:%d %c%2d%2d", day, &moment.tm_mday, month,
                    &moment.tm_year, &moment.tm_hour, &moment.tm_min, &moment.tm_sec, &sign, &hours, &minutes) != 10)
        return -1;
    const auto found = std::find_if(std::begin(kMonths), std::end(kMonths),
                                    [&](const char* name) { return std::string_view(name) == month; });
    // %c takes any character, so the sign still has to be checked here.
    if (found == std::end(kMonths) || (sign != '+' && sign != '-'))
        return -1;
    moment.tm_mon = static_cast<int>(found - std::begin(kMonths));
    // tm_year counts from 1900: 2025 becomes 125.
    moment.tm_year -= 1900;
    // timegm reads the fields as UTC, so the machine's time zone plays no part. It also fills in
    // tm_wday, which the check of the day's name needs.
    const std::time_t wall = ::timegm(&moment);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The written day must be the one the calendar gives: "Thu, 12 Dec 2025" is refused, as that
    // day was a Friday.
    if (std::string_view(day) != kDays[moment.tm_wday])
        return -1;
    // The offset is what local time is ahead of UTC, so it is taken off: 11:00 with +0300 is 11:00
    // less 10,800 seconds, 08:00 UTC. The sign covers the minutes too.
    return wall - (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

// Measures the lines as written, before unfolding, with the header's name counted in. The 78 are
// octets, not characters.
void expectShortHeaderLines(const ParsedMail& mail)
{
    for (const Header& header : mail.headers) {
        for (const std::string& line : header.lines)
            EXPECT_LE(line.size(), 78u) << line;
    }
}

struct SubjectCase {
    const char* name;
    std::string subject;
    std::string shown;    // what a mail program shows
    // Null means the subject has to be written as encoded words, in each of its lines.
    const char* written;  // the header as written, when it is plain text
};

std::ostream& operator<<(std::ostream& out, const SubjectCase& c)
{
    return out << c.name;
}

class MailSubject : public ::testing::TestWithParam<SubjectCase> {};

// The round trip must give back the shown text, and the raw lines must have the expected form: one
// exact plain line, or encoded words throughout.
TEST_P(MailSubject, DecodesBackToTheTextInShortLines)
{
    const std::string mail = composeMail({{"admin@example.test"}, GetParam().subject, "text\n"}, kDate);
    const ParsedMail parsed = parseMail(mail);

    expectShortHeaderLines(parsed);
    const Header* subject = parsed.find("Subject");
    ASSERT_NE(subject, nullptr) << mail;
    // Encoded words are decoded one by one, so one that ended inside a two-octet letter would show
    // broken text even though the joined octets are right.
    bool wholeCharacters = true;
    EXPECT_EQ(decodeHeader(subject->value, &wholeCharacters), GetParam().shown) << mail;
    EXPECT_TRUE(wholeCharacters) << mail;
    if (GetParam().written) {
        EXPECT_EQ(subject->lines, std::vector<std::string>{GetParam().written});
    } else {
        for (const std::string& line : subject->lines)
            EXPECT_NE(line.find("=?UTF-8?B?"), std::string::npos) << line;
    }
}

// The long cases need folding: kCyrillicSubject with a space is 44 octets, six times 264, and
// "changes " fifteen times is 120. LongAscii has to be encoded although it is plain ASCII.
// LooksEncoded must be encoded once more, or a mail program would decode it and show another text.
// With its line breaks left in, "Bcc:" would start a header of its own.
INSTANTIATE_TEST_SUITE_P(
    Subjects, MailSubject,
    ::testing::Values(SubjectCase{"PlainAscii", "Changes on PC-07", "Changes on PC-07", "Subject: Changes on PC-07"},
                      SubjectCase{"Cyrillic", kCyrillicSubject, kCyrillicSubject, nullptr},
                      SubjectCase{"LongCyrillic", repeated(kCyrillicSubject + " ", 6),
                                  repeated(kCyrillicSubject + " ", 6), nullptr},
                      SubjectCase{"LongAscii", repeated("changes ", 15), repeated("changes ", 15), nullptr},
                      SubjectCase{"LooksEncoded", "=?UTF-8?B?SGk=?=", "=?UTF-8?B?SGk=?=", nullptr},
                      SubjectCase{"LineBreaksTakenOut", "Two\r\nlines\nBcc: x@example.test",
                                  "TwolinesBcc: x@example.test", "Subject: TwolinesBcc: x@example.test"},
                      SubjectCase{"CyrillicLineBreaksTakenOut", kDisk + "\r\n" + kMemory, kDisk + kMemory, nullptr},
                      SubjectCase{"Empty", "", "", "Subject: "}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MailCompose, WritesTheHeadersSendmailReadsAndTheBodyAsItIs)
{
    // Lines that mail programs may treat specially: a lone dot can end a message, and "From " at
    // the start of a line separates messages in a mailbox file. Composing must leave them as they
    // are.
    const std::string body = kDisk + ": 2 -> 3\n.\n..\nFrom the check\n\n" + kMemory + "\n";
    const std::string mail =
        composeMail({{"first@example.test", "second@example.test"}, kCyrillicSubject, body}, kDate);
    const ParsedMail parsed = parseMail(mail);

    std::vector<std::string> names;
    for (const Header& header : parsed.headers)
        names.push_back(header.name);
    // The whole list is compared in order, so an added, repeated or moved header fails as well.
    EXPECT_EQ(names, (std::vector<std::string>{"To", "Subject", "Date", "MIME-Version", "Content-Type",
                                               "Content-Transfer-Encoding"}));
    EXPECT_EQ(parsed.value("To"), "first@example.test, second@example.test");
    EXPECT_EQ(dateOf(parsed.value("Date")), kDate) << parsed.value("Date");
    EXPECT_EQ(parsed.value("MIME-Version"), "1.0");
    EXPECT_EQ(parsed.value("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(parsed.value("Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(parsed.body, body);
    // The composed text ends its lines with line feeds alone, in the headers as in the body.
    EXPECT_EQ(mail.find('\r'), std::string::npos);
}

TEST(MailCompose, DatesReadBackAsTheSameMoment)
{
    // Moments on an edge: the epoch, 29 February 2000 and 1 July 2025 at midnight UTC, and the
    // last second of 2025. In another time zone the day, month or year differs from the UTC one,
    // so the day's name, the date and the offset must all belong to the same local time.
    for (const std::time_t date :
         {std::time_t{0}, std::time_t{951782400}, std::time_t{1751328000}, kDate, std::time_t{1767225599}}) {
        const ParsedMail parsed = parseMail(composeMail({{"a@example.test"}, "s", ""}, date));
        EXPECT_EQ(dateOf(parsed.value("Date")), date) << parsed.value("Date");
    }
}

struct BodyCase {
    const char* name;
    std::string body;
    std::string written;
};

std::ostream& operator<<(std::ostream& out, const BodyCase& c)
{
    return out << c.name;
}

class MailBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MailBody, EndsLinesWithLineFeeds)
{
    EXPECT_EQ(parseMail(composeMail({{"a@example.test"}, "s", GetParam().body}, kDate)).body, GetParam().written);
}

// A carriage return counts as a line end with or without a line feed after it, and the pair counts
// once. An unfinished last line is ended, but an empty body gets no line. The long line has 1,000
// two-octet letters: pieces of 495, 495 and 10 letters, or 990, 990 and 20 octets, which keeps
// each under the 998 that mail allows in a line.
INSTANTIATE_TEST_SUITE_P(Bodies, MailBody,
                         ::testing::Values(BodyCase{"AsItIs", "one\n.\ntwo\n", "one\n.\ntwo\n"},
                                           BodyCase{"LastLineEnded", "one\ntwo", "one\ntwo\n"},
                                           BodyCase{"CarriageReturnLineFeeds", "one\r\ntwo\r\n", "one\ntwo\n"},
                                           BodyCase{"LoneCarriageReturns", "one\rtwo\r", "one\ntwo\n"},
                                           BodyCase{"Empty", "", ""},
                                           // 2,000 octets of Cyrillic: broken between characters.
                                           BodyCase{"LongLineBroken", repeated(kDisk.substr(0, 2), 1000),
                                                    repeated(kDisk.substr(0, 2), 495) + "\n" +
                                                        repeated(kDisk.substr(0, 2), 495) + "\n" +
                                                        repeated(kDisk.substr(0, 2), 10) + "\n"}),
                         [](const auto& param) { return std::string(param.param.name); });

struct RecipientsCase {
    const char* name;
    std::string list;
    std::vector<std::string> addresses;
};

std::ostream& operator<<(std::ostream& out, const RecipientsCase& c)
{
    return out << c.name;
}

class MailRecipients : public ::testing::TestWithParam<RecipientsCase> {};

TEST_P(MailRecipients, SplitsAListAsAPersonWritesIt)
{
    EXPECT_EQ(mailRecipients(GetParam().list), GetParam().addresses);
}

// Commas, semicolons, spaces, tabs and line feeds all separate, and a run of them yields no empty
// address. A list of separators alone gives an empty result, which composeMail refuses, as
// NeedsARecipient shows.
INSTANTIATE_TEST_SUITE_P(
    Lists, MailRecipients,
    ::testing::Values(RecipientsCase{"One", "admin@example.test", {"admin@example.test"}},
                      RecipientsCase{"Separators", "a@x, b@y; c@z\td@w\ne@v", {"a@x", "b@y", "c@z", "d@w", "e@v"}},
                      RecipientsCase{"EmptyOnesDropped", " ,;, a@x ;; ,b@y, ", {"a@x", "b@y"}},
                      RecipientsCase{"Nothing", " , ; ", {}}, RecipientsCase{"Empty", "", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MailCompose, FoldsALongListOfRecipients)
{
    std::vector<std::string> recipients;
    // Each address has 28 characters; nine of them with eight ", " between make 268, far more than
    // one line of 78 holds.
    for (int i = 0; i < 9; ++i)
        recipients.push_back("administrator-" + std::to_string(i) + "@example.test");
    const ParsedMail parsed = parseMail(composeMail({recipients, "s", ""}, kDate));

    expectShortHeaderLines(parsed);
    ASSERT_NE(parsed.find("To"), nullptr);
    EXPECT_GT(parsed.find("To")->lines.size(), 1u);
    std::string joined;
    // Unfolding must give back the same single-line list, so a fold may neither lose nor add a
    // space.
    for (const std::string& recipient : recipients)
        joined += (joined.empty() ? "" : ", ") + recipient;
    EXPECT_EQ(parsed.value("To"), joined);
}

class MailRefusedRecipient : public ::testing::TestWithParam<std::string> {};

// Each would add a header of its own, or be read by sendmail as an option.
TEST_P(MailRefusedRecipient, StopsTheMail)
{
    // The first address is good: one bad recipient must stop the whole mail, not just be left out.
    const MailMessage message{{"admin@example.test", GetParam()}, "s", "text\n"};
    EXPECT_THROW(composeMail(message, kDate), Error);
    // The path names no program, so even a message that got past the refusal could not be sent
    // from here.
    EXPECT_THROW(sendMail(message, kDate, "/nonexistent/sendmail"), Error);
}

// Line feeds, carriage returns and control characters at the end or inside, a leading dash, and an
// empty address. In "\x01mple" the escape ends at the m; a letter from a to f there would be read
// as part of the number.
INSTANTIATE_TEST_SUITE_P(Recipients, MailRefusedRecipient,
                         ::testing::Values("x@example.test\nBcc: y@example.test", "x@example.test\r",
                                           "x@exa\rmple.test", "x@exa\x01mple.test", "x@example.test\x7f",
                                           "-oQ/tmp/x@example.test", "-t", ""));

TEST(MailCompose, NeedsARecipient)
{
    EXPECT_THROW(composeMail({{}, "s", "text\n"}, kDate), Error);
}

// Through the machine's sendmail (msmtp) to a mail server of the test's own.
TEST(MailSend, ReachesAMailServerWhole)
{
    constexpr const char* kSendmail = "/usr/sbin/sendmail";
    if (::access(kSendmail, X_OK) != 0)
        GTEST_SKIP() << kSendmail << " is missing (msmtp-mta)";
    // An empty text means the server can run; otherwise the text is the reason shown for skipping.
    if (const std::string why = test::SmtpSink::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    // Created before the configuration is written, because the configuration needs the port the
    // sink listens on.
    test::SmtpSink sink;
    // Passed to sendmail as HOME below, so that msmtp reads the configuration written here and not
    // the one of the user running the tests.
    TempDir home;
    const std::string configuration = home.file(".msmtprc");
    writeFile(configuration, "defaults\n"
                             "account default\n"
                             "host 127.0.0.1\n"
                             "port " +
                                 std::to_string(sink.port()) +
                                 "\n"
                                 "auth off\n"
                                 "tls off\n"
                                 "from corvinax@localhost\n");
    // msmtp may refuse a user's configuration that others can read.
    ASSERT_EQ(::chmod(configuration.c_str(), 0600), 0);
    // Lone dots in the middle and as the last line: SMTP ends a message at such a line, so each
    // has to be escaped on the way and restored by the server, or the body arrives cut short.
    const std::string body = kDisk + ": 2 -> 3\n.\n..\n" + kMemory + "\n.\n";
    const MailMessage message{{"first@example.test", "second@example.test"}, kCyrillicSubject, body};

    const ChildOutcome outcome = sendMail(message, kDate, kSendmail, {{"HOME", home.path()}}, std::chrono::seconds(30));

    ASSERT_TRUE(outcome.succeeded()) << static_cast<int>(outcome.end) << " " << outcome.status << " "
                                     << outcome.lastErrorLine << outcome.failure;
    const auto kept = sink.waitForMessage();
    ASSERT_TRUE(kept.has_value()) << "no message reached the server";
    EXPECT_EQ(kept->recipients, (std::vector<std::string>{"first@example.test", "second@example.test"}));
    EXPECT_EQ(kept->sender, "corvinax@localhost");
    std::string content = kept->content;
    // SMTP carries CR LF line ends. Erasing one octet at the place found drops the carriage return
    // and keeps the line feed, so the text can be compared with the composed one.
    for (std::size_t at; (at = content.find("\r\n")) != std::string::npos;)
        content.erase(at, 1);
    // Headers are looked up by name here, not compared as a list, since a mail program on the way
    // may add its own.
    const ParsedMail parsed = parseMail(content);
    EXPECT_EQ(parsed.value("To"), "first@example.test, second@example.test");
    EXPECT_EQ(decodeHeader(parsed.value("Subject")), kCyrillicSubject);
    EXPECT_EQ(parsed.value("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(parsed.value("Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(dateOf(parsed.value("Date")), kDate);
    EXPECT_EQ(parsed.body, body);
}

}  // namespace
}  // namespace corvinax
