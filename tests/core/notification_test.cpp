// The warehouse run as a scheduler starts it, telling the administrator: a command of theirs that
// records what it was given (and one that hangs, one that fails), and a mail through the machine's
// sendmail to a mail server of the test's own.

#include "platform/native_text.h"
#include "support/dbf_files.h"
#include "support/mail_text.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::writeFile;

class Notification : public ::testing::Test {
protected:
    Notification()
    {
        std::filesystem::copy_file(CORVINAX_EXECUTABLE, dir.file("corvinax"));
        std::filesystem::create_directory(dir.file("cfg"));
        writeFile(dir.file("cfg/PC-07.ini"), "[Info]\r\nComputer_Name=PC-07\r\nMAC_Addr=00-0C-29-3A-5B-7C\r\n"
                                             "[Config_changes]\r\n06.12.2026 18:20:11=ADDED Printer : HP 1020\r\n");
        test::createWarehouseTable(dir.file("other.dbf"), {});
    }

    // A settings file with these [Config] lines besides the run's own.
    void settings(const std::string& config, const std::string& state = "")
    {
        const std::string history = config.find("HistoryFile=") == std::string::npos ? "HistoryFile=\r\n" : "";
        writeFile(dir.file("corvinax.ini"), "[Config]\r\nLOG_FileName=" + dir.file("check.log") +
                                                "\r\nWorkTable=" + dir.file("other.dbf") + "\r\n" + history + config +
                                                "[CheckDirs]\r\nPath_0=" + dir.file("cfg") + "\r\nCount_0=1\r\n" +
                                                state);
    }

    // A command of the administrator's: a shell script with this body.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = dir.file(name);
        writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    int run(const std::string& arguments = "/S", const std::string& settingsFile = "corvinax.ini")
    {
        const std::string command = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    "-u XDG_RUNTIME_DIR -u STATE_DIRECTORY HOME='" + dir.path() + "' " +
                                    "timeout 120 ./corvinax --settings '" + settingsFile + "' " + arguments +
                                    " > stdout.txt 2> stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() const { return utf8(readFile(dir.file("check.log"))); }
    static std::string utf8(const std::string& cp1251) { return cp1251ToUtf8(cp1251); }
    bool exported() const { return test::readWithDbfread(dir.file("other.dbf")).rows.size() == 1; }

    test::TempDir dir;
};

constexpr const char* kRecorder =
    "printf '%s\\n' \"$@\" > args.txt\ncat > stdin.txt\n"
    "env | grep -E '^CORVINAX_(VIOLATORS|CRITICAL|SILENT|STATUS|LOG|SUMMARY)=' | sort > env.txt\n";

TEST_F(Notification, TheCommandGetsTheFindingsTheirCountsAndItsOwnWords)
{
    const std::string recorder = script("notify.sh", kRecorder);
    settings("NotifyCommand=" + recorder + " \"first word\" '$HOME' *.ini\r\n");
    ASSERT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));

    EXPECT_EQ(readFile(dir.file("args.txt")), "first word\n$HOME\n*.ini\n");
    const std::string input = readFile(dir.file("stdin.txt"));
    EXPECT_NE(input.find("\"kind\":\"change\""), std::string::npos) << input;
    EXPECT_NE(input.find("ADDED Printer : HP 1020"), std::string::npos) << input;
    EXPECT_EQ(
        readFile(dir.file("env.txt")),
        "CORVINAX_CRITICAL=0\nCORVINAX_LOG=" + dir.file("check.log") + "\nCORVINAX_SILENT=0\nCORVINAX_STATUS=0\n" +
            "CORVINAX_SUMMARY=" + utf8("Corvinax: 1 нарушителей, 0 критических S.M.A.R.T., 0 молчащих, 0 ошибок") +
            "\nCORVINAX_VIOLATORS=1\n");
    EXPECT_NE(
        log().find(utf8("Уведомление: команда " + recorder + " \"first word\" '$HOME' *.ini завершилась с кодом 0")),
        std::string::npos)
        << log();
    EXPECT_TRUE(exported());
}

TEST_F(Notification, ACommandThatFailsOrHangsIsSaidAndChangesNothingStored)
{
    const struct {
        const char* name;
        const char* body;
        const char* said;
    } cases[] = {
        {"fails", "echo first >&2\necho 'relay refused' >&2\nexit 3\n",
         " завершилась с кодом 3; последняя строка ошибок: relay refused"},
        {"hangs", "exec sleep 100000\n", " не закончилась за 1 с и остановлена"},
        {"fails with a line of 400 MB", "head -c 400000000 /dev/zero | tr '\\0' x >&2\nexit 4\n",
         " завершилась с кодом 4; последняя строка ошибок: xxxxxxxxxx"},
        {"cannot be started", nullptr, " не запущена: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::createWarehouseTable(dir.file("other.dbf"), {});
        const std::string command = c.body ? script("notify.sh", c.body) : dir.file("missing-command");
        const bool hangs = std::string(c.name) == "hangs";
        settings("NotifyCommand=" + command + "\r\nNotifyTimeout=" + (hangs ? "1" : "60") + "\r\n");
        EXPECT_EQ(run(), 7) << readFile(dir.file("stderr.txt"));
        const std::string said = utf8("Уведомление: команда " + command + c.said);
        EXPECT_NE(log().find(said), std::string::npos) << log();
        EXPECT_NE(readFile(dir.file("stderr.txt")).find(said), std::string::npos);
        // A line of the log stays a line one can read.
        const std::string text = log();
        EXPECT_LT(text.size() - text.find(said), 1000u);
        // The run's table and state went in before the command was started.
        EXPECT_TRUE(exported());
        EXPECT_NE(readFile(dir.file("corvinax.ini")).find("PC-07.ini=06.12.2026 18:20:11"), std::string::npos);
    }
}

TEST_F(Notification, NothingToTellStartsNothing)
{
    const std::string recorder = script("notify.sh", kRecorder);
    const struct {
        const char* name;
        std::string config;
        std::string state;
        int status;
    } cases[] = {
        {"the report was seen before", "NotifyCommand=" + recorder + "\r\n",
         "[" + dir.file("cfg") + "]\r\nPC-07.ini=06.12.2026 18:20:11\r\n", 0},
        {"a violator, but only critical readings are asked for",
         "NotifyCommand=" + recorder + "\r\nNotifyOn=critical\r\n", "", 0},
        {"a kind nobody knows", "NotifyCommand=" + recorder + "\r\nNotifyOn=violators, typos\r\n", "", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.config, c.state);
        EXPECT_EQ(run(), c.status) << readFile(dir.file("stderr.txt"));
        EXPECT_FALSE(test::fileExists(dir.file("args.txt")));
    }
}

// The command runs as root: a settings file that someone else could have written is not obeyed.
TEST_F(Notification, ASettingsFileOthersMayWriteIsNotObeyed)
{
    const std::string recorder = script("notify.sh", kRecorder);
    settings("NotifyCommand=" + recorder + "\r\n");
    ::chmod(dir.file("corvinax.ini").c_str(), 0666);
    EXPECT_EQ(run(), 7) << readFile(dir.file("stderr.txt"));
    EXPECT_FALSE(test::fileExists(dir.file("args.txt")));
    EXPECT_NE(log().find(utf8("может изменить не только его владелец")), std::string::npos) << log();
    EXPECT_TRUE(exported());
}

// Judged where the file really lies, up to /: a link into a folder others may write, a folder of
// another user's above root's own. A real second user owns the folder.
TEST_F(Notification, ASettingsFileOthersCouldSwapIsNotObeyed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user's folder needs root";
    constexpr uid_t kOtherUser = 65534;  // nobody
    const std::string recorder = script("notify.sh", kRecorder);
    const struct {
        const char* name;
        std::string given;  // --settings
        std::string real;   // where the file lies
        std::string open;   // the folder others may write into, made so
    } cases[] = {
        {"a link to a file in an open folder", dir.file("safe/link.ini"), dir.file("open/b.ini"), dir.file("open")},
        {"a folder of another user's above", dir.file("theirs/conf/corvinax.ini"), dir.file("theirs/conf/corvinax.ini"),
         dir.file("theirs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings("NotifyCommand=" + recorder + "\r\n");
        std::filesystem::create_directories(std::filesystem::path(c.real).parent_path());
        std::filesystem::create_directories(std::filesystem::path(c.given).parent_path());
        std::filesystem::rename(dir.file("corvinax.ini"), c.real);
        if (c.given != c.real)
            std::filesystem::create_symlink(c.real, c.given);
        if (c.open == dir.file("open"))
            ::chmod(c.open.c_str(), 0777);
        else
            (void)!::chown(c.open.c_str(), kOtherUser, kOtherUser);
        test::createWarehouseTable(dir.file("other.dbf"), {});
        EXPECT_EQ(run("/S", c.given), 7) << readFile(dir.file("stderr.txt"));
        EXPECT_FALSE(test::fileExists(dir.file("args.txt")));
        EXPECT_NE(log().find(utf8("лежит в папке, куда могут писать другие")), std::string::npos) << log();
        EXPECT_TRUE(exported());
    }
}

// A rule line the dictionary cannot take (one without "=" too) is named once, not every morning,
// until the dictionary changes; each scheduled run is a process of its own.
TEST_F(Notification, ABrokenRuleIsNamedOnceUntilTheDictionaryChanges)
{
    const std::string dictionary = dir.file("Smart");
    settings("Smart_File=" + dictionary + "\r\nHistoryFile=" + dir.file("history.sqlite") + "\r\n");
    const std::string said = utf8("Пропущены строки правил S.M.A.R.T. в файле " + dictionary);
    const auto runWith = [&](const std::string& rules) {
        writeFile(dictionary, "[Main]\r\nParamName=ENG\r\n[Rules]\r\n5=increase,critical\r\n" + rules);
        EXPECT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));
        return readFile(dir.file("stderr.txt"));
    };
    const std::string first = runWith("197 critical\r\n198=sometimes\r\n");
    EXPECT_NE(first.find(said), std::string::npos) << first;
    EXPECT_NE(first.find("197 critical"), std::string::npos) << first;
    EXPECT_NE(first.find("198=sometimes"), std::string::npos) << first;
    EXPECT_EQ(runWith("197 critical\r\n198=sometimes\r\n").find(said), std::string::npos);
    EXPECT_NE(runWith("197 critical\r\n").find(said), std::string::npos);
    EXPECT_EQ(runWith("197 critical\r\n").find(said), std::string::npos);
}

// A retention that is no number of days keeps the default and is said where the administrator
// looks, naming the key and the value; the run goes through.
TEST_F(Notification, ARetentionOutOfBoundsIsSaidAndTheDefaultKept)
{
    for (const char* value : {"0", "-5", "abc"}) {
        SCOPED_TRACE(value);
        test::createWarehouseTable(dir.file("other.dbf"), {});
        settings("HistoryFile=" + dir.file("history.sqlite") + "\r\nHistoryDays=" + value + "\r\n");
        EXPECT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));
        const std::string said = "HistoryDays=" + std::string(value);
        EXPECT_NE(readFile(dir.file("stderr.txt")).find(said), std::string::npos) << readFile(dir.file("stderr.txt"));
        EXPECT_NE(log().find(said), std::string::npos) << log();
        EXPECT_TRUE(exported());
    }
}

// With the history on, a computer it has never seen is an alarm of its own: said under the computer
// in the log, the JSON lines and the table, counted in the findings' status, whatever the history
// knew of the computers beside it.
TEST_F(Notification, ANewComputerWithTheHistoryOnReachesEveryOutput)
{
    const std::string json = dir.file("findings.json");
    settings("HistoryFile=" + dir.file("history.sqlite") + "\r\nJsonFile=" + json + "\r\n");
    ASSERT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));
    ASSERT_EQ(log().find(utf8("Новый компьютер")), std::string::npos) << log();  // a first run calls nobody new

    writeFile(dir.file("cfg/PC-08.ini"), "[Info]\r\nComputer_Name=PC-08\r\nMAC_Addr=00-0C-29-3A-5B-7D\r\n"
                                         "[Config_changes]\r\n07.12.2026 10:00:00=ADDED Printer : HP 1020\r\n");
    test::createWarehouseTable(dir.file("other.dbf"), {});
    EXPECT_EQ(run("/S --fail-on-findings"), 5) << readFile(dir.file("stderr.txt"));
    const std::string alarm = utf8("Новый компьютер (впервые)");
    const std::string logText = log();
    const std::size_t said = logText.rfind(alarm);
    ASSERT_NE(said, std::string::npos) << logText;
    EXPECT_NE(logText.rfind("PC-08", said), std::string::npos) << logText;
    EXPECT_NE(readFile(json).find(alarm), std::string::npos) << readFile(json);
    const auto rows = test::readWithDbfread(dir.file("other.dbf")).rows;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
        return utf8(row).find(alarm) != std::string::npos && row.find("00-0C-29-3A-5B-7D|") == 0;  // PC-08's card
    })) << rows.size();
}

TEST_F(Notification, TheCommandLineNamesTheCommandForOneRun)
{
    const std::string recorder = script("notify.sh", kRecorder);
    settings("NotifyCommand=" + dir.file("missing-command") + "\r\n");
    ASSERT_EQ(run("--notify-command '" + recorder + " once' /S"), 0) << readFile(dir.file("stderr.txt"));
    EXPECT_EQ(readFile(dir.file("args.txt")), "once\n");
}

TEST_F(Notification, TheWeeklyDigestGoesOnceAWeek)
{
    const std::string recorder = script("notify.sh", "cat > digest.txt\nenv | grep '^CORVINAX_DIGEST' >> digest.txt\n");
    const std::string history = "HistoryFile=" + dir.file("history.sqlite") + "\r\n";
    // The report was seen before: the run has nothing to tell, the digest is due all the same.
    settings("NotifyCommand=" + recorder + "\r\nNotifyDigest=weekly\r\n" + history,
             "[" + dir.file("cfg") + "]\r\nPC-07.ini=06.12.2026 18:20:11\r\n");
    ASSERT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));
    const std::string digest = readFile(dir.file("digest.txt"));
    EXPECT_NE(digest.find("{\"directory\":\"" + dir.file("cfg") + "\",\"days\":7,"), std::string::npos) << digest;
    EXPECT_NE(digest.find("CORVINAX_DIGEST=7\n"), std::string::npos) << digest;

    std::filesystem::remove(dir.file("digest.txt"));
    ASSERT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));
    EXPECT_FALSE(test::fileExists(dir.file("digest.txt")));
}

// A run whose history is a team's database never sends a digest drawn from a history file: it says
// the digest was not sent (here beside the database it could not reach).
TEST_F(Notification, NoDigestFromAFileTheRunDidNotWrite)
{
    const std::string recorder = script("notify.sh", "env | grep '^CORVINAX_DIGEST' >> digest.txt\n");
    settings("NotifyCommand=" + recorder + "\r\nNotifyDigest=weekly\r\nHistoryFile=" + dir.file("history.sqlite") +
                 "\r\n",
             "[" + dir.file("cfg") + "]\r\nPC-07.ini=06.12.2026 18:20:11\r\n");
    EXPECT_EQ(run("--history-database 'host=" + dir.file("nowhere") + " dbname=corvinax' /S"), 3);
    const std::string said = readFile(dir.file("stderr.txt"));
    EXPECT_NE(said.find(cp1251ToUtf8("История недоступна: ")), std::string::npos) << said;
    EXPECT_NE(said.find(cp1251ToUtf8("Сводка не отправлена: ")), std::string::npos) << said;
    // The run's failure is told; no digest goes.
    EXPECT_EQ(test::fileExists(dir.file("digest.txt")) ? readFile(dir.file("digest.txt")) : "", "");
}

// Through the machine's sendmail (msmtp, configured in the home folder the run is given) to a mail
// server of the test's own.
TEST_F(Notification, AMailGoesToEveryAddressInUtf8)
{
    if (::access("/usr/sbin/sendmail", X_OK) != 0)
        GTEST_SKIP() << "/usr/sbin/sendmail is missing (msmtp-mta)";
    if (const std::string why = test::SmtpSink::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    test::SmtpSink sink;
    writeFile(dir.file(".msmtprc"), "account default\nhost 127.0.0.1\nport " + std::to_string(sink.port()) +
                                        "\nauth off\ntls off\nfrom corvinax@localhost\n");
    ::chmod(dir.file(".msmtprc").c_str(), 0600);
    settings("NotifyMail=admin@example.test; deputy@example.test\r\n");
    ASSERT_EQ(run(), 0) << readFile(dir.file("stderr.txt"));

    const auto kept = sink.waitForMessage();
    ASSERT_TRUE(kept.has_value()) << log();
    EXPECT_EQ(kept->recipients, (std::vector<std::string>{"admin@example.test", "deputy@example.test"}));
    std::string content = kept->content;
    for (std::size_t at; (at = content.find("\r\n")) != std::string::npos;)
        content.erase(at, 1);
    const test::ParsedMail mail = test::parseMail(content);
    EXPECT_EQ(test::decodeHeader(mail.value("Subject")),
              utf8("Corvinax: 1 нарушителей, 0 критических S.M.A.R.T., 0 молчащих, 0 ошибок"));
    EXPECT_EQ(mail.value("Content-Type"), "text/plain; charset=UTF-8");
    // Grouped by directory, then computer.
    const std::size_t directory = mail.body.find("\n" + dir.file("cfg") + "\n");
    const std::size_t computer = mail.body.find(utf8("  Компьютер :PC-07"), directory);
    const std::size_t line = mail.body.find("    06.12.2026 18:20:11=ADDED Printer : HP 1020\n", computer);
    EXPECT_NE(directory, std::string::npos) << mail.body;
    EXPECT_NE(computer, std::string::npos) << mail.body;
    EXPECT_NE(line, std::string::npos) << mail.body;
    EXPECT_NE(log().find(utf8("Уведомление по почте отправлено: admin@example.test; deputy@example.test")),
              std::string::npos)
        << log();
}

}  // namespace
}  // namespace corvinax
