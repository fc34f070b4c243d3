// Bad reports and a bad check directory never stop a run from reading the next report.

#include "check_run_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::setLastWrite;
using test::CheckRun;
using test::report;
using test::writeFile;

// bytes is a std::string because the contents may hold NUL bytes, which a C string would end at.
// name is the file name inside the check directory.
struct BadReport {
    const char* name;
    std::string bytes;
};

// The names must differ: two entries with one name would share a file, and the run would count one
// report fewer than the test expects.
std::vector<BadReport> badReports()
{
    std::string nulBytes = "[Info]\r\nComputer_Name=NUL\0BYTES\r\n[Config_changes]\r\n07.12.2026 08:00:00=a\0b\r\n";
    nulBytes.resize(75);
    std::string junk(4096, '\0');
    // The pattern is fixed, so a failure can be repeated. The factor is odd, so 256 bytes in a row
    // take each byte value once: i = 0 gives 13, i = 1 gives 252, i = 2 gives 235. The 4096 bytes
    // therefore hold CR, LF, '[', '=' and NUL 16 times each.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919 + 13) % 256);
    // Each entry breaks one expectation of the format: a line or a key of 1 MiB, lines before a
    // section, a header without its bracket, lines with nothing but '=' signs, no bytes at all, or
    // CR without LF.
    return {
        {"junk.bin", junk},
        {"nul.ini", nulBytes},
        {"long-line.ini", "[Config_changes]\r\n07.12.2026 08:00:00=" + std::string(1 << 20, 'x') + "\r\n"},
        {"long-key.ini", "[Config_changes]\r\n" + std::string(1 << 20, 'k') + " x=y\r\n"},
        {"no-sections.ini", "Computer_Name=PC\r\n07.12.2026 08:00:00=ADDED Modem\r\n"},
        {"no-bracket.ini", "[Config_changes\r\n07.12.2026 08:00:00=ADDED Modem\r\n[Info\r\n"},
        {"bad-bytes.ini", "[Info]\r\nComputer_Name=\x98\xFF\x80\r\n[Config_changes]\r\n07.12.2026 08:00:00=\x98\r\n"},
        {"only-equals.ini", "[Config_changes]\r\n=\r\n==\r\n = x\r\n"},
        {"empty.ini", ""},
        {"cr-only.ini", std::string(100000, '\r')},
    };
}

class BadInput : public CheckRun {
protected:
    // The directory has to exist before the good report is written into it. The signature test is
    // switched on here, so reports in these tests without a valid signature get a signature line
    // as well.
    BadInput()
    {
        cfg = checkDir("cfg");
        settings.noSignatureCheck = false;
        writeFile(cfg + "/ZZ-GOOD.ini", report("GOOD", {"07.12.2026 08:00:00=ADDED Modem"}));
    }
    std::string cfg;
};

// The good report is the probe: its computer appears only if the run got through the bad ones. The
// bad ones are counted too, so ten of them and the good one give "проверено 11 конф.". The
// expected text stops there and leaves the number of violators open.
TEST_F(BadInput, BadReportsAreReadAsTheyComeAndTheGoodOneStillCounts)
{
    for (const BadReport& bad : badReports())
        writeFile(cfg + "/" + bad.name, bad.bytes);
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
    EXPECT_EQ(countNodesStartingWith("Окончание проверки 07.12.2026 09:00:05, проверено " +
                                     std::to_string(badReports().size() + 1) + " конф."),
              1);
}

// A report larger than 64 MB (a sparse file of 100 GB, say) is named and passed over; the others
// are read as ever.
TEST_F(BadInput, AReportLargerThanTheBoundIsNamedAndNotRead)
{
    // The sizes stand on both sides of the bound: 67108864 bytes is still read, 67108865 is not.
    // off_t{100} makes the shift happen in off_t; 100 << 30 would not fit an int.
    const struct {
        const char* name;
        off_t size;
        bool named;
    } cases[] = {
        {"HUGE.ini", off_t{100} << 30, true},
        {"JUST-OVER.ini", (off_t{64} << 20) + 1, true},
        {"AT-THE-BOUND.ini", off_t{64} << 20, false},
    };
    for (const auto& c : cases) {
        const int fd = ::open((cfg + "/" + c.name).c_str(), O_WRONLY | O_CREAT, 0644);
        // Growing the file with ftruncate leaves a hole, so 100 GB take next to no disk space. A
        // failed open is caught here as well, because ftruncate on descriptor -1 returns -1.
        ASSERT_EQ(::ftruncate(fd, c.size), 0);
        ::close(fd);
    }
    runner.runCheck();
    // The message carries the exact size, so JUST-OVER.ini must appear with 67108865. For
    // AT-THE-BOUND.ini the same text must not appear at all.
    for (const auto& c : cases)
        EXPECT_EQ(countNodesStartingWith("Слишком большой файл " + cfg + "/" + c.name + " : " + std::to_string(c.size) +
                                         " байт, не прочитан"),
                  c.named ? 1 : 0)
            << c.name;
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
    // Nothing is remembered for a report that was passed over, so it is not taken for a known one
    // later.
    EXPECT_EQ(stored(cfg, "HUGE.ini"), "<none>");
}

// Only ZZ-GOOD.ini from the fixture may be counted, hence "проверено 1 конф." with five other
// entries beside it.
TEST_F(BadInput, StrangeEntriesOfTheDirectoryArePassedOver)
{
    std::filesystem::create_directory(cfg + "/subdirectory.ini");
    // A plain open of a pipe for reading waits for a writer, and none comes here: a run that
    // opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo((cfg + "/pipe.ini").c_str(), 0600), 0);
    // The two links point at each other, so resolving either ends in an error. The first can be
    // made before its target exists, because create_symlink does not look at the target.
    std::filesystem::create_symlink(cfg + "/loop-b.ini", cfg + "/loop-a.ini");
    std::filesystem::create_symlink(cfg + "/loop-a.ini", cfg + "/loop-b.ini");
    // This link leads back to the check directory itself, so following it as a directory would
    // list the same entries again.
    std::filesystem::create_symlink(cfg, cfg + "/up.ini");
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("Окончание проверки 07.12.2026 09:00:05, проверено 1 конф."), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
}

// Four is 1 for the start plus 3 listed files: these two and ZZ-GOOD.ini from the fixture. Another
// file in the directory would move the fourth pump back into the listing, and the test would no
// longer show what its name says.
TEST_F(BadInput, AReportThatVanishesOrTurnsIntoAPipeBeforeItIsReadReadsAsEmpty)
{
    writeFile(cfg + "/AA-GONE.ini", report("GONE", {"07.12.2026 08:00:00=ADDED Modem"}));
    writeFile(cfg + "/AB-PIPE.ini", report("PIPE", {"07.12.2026 08:00:00=ADDED Modem"}));
    // The run lets the window handle its events once before the directories, once per listed
    // file, and right before it opens each report: the fourth time comes after both were listed
    // and before any report is read (the reports of a directory are read ahead of their turn).
    view.onPump = [this] {
        // Equality makes the swap happen once. The old file has to go before mkfifo, which fails
        // on a name that exists.
        if (view.pumps == 4) {
            std::filesystem::remove(cfg + "/AA-GONE.ini");
            std::filesystem::remove(cfg + "/AB-PIPE.ini");
            ::mkfifo((cfg + "/AB-PIPE.ini").c_str(), 0600);
        }
    };
    runner.runCheck();
    // GONE and PIPE stand only in the contents that were replaced, so a node with either name
    // would mean the old bytes had been read after all.
    EXPECT_EQ(countNodesStartingWith("Компьютер :GONE,"), 0);
    EXPECT_EQ(countNodesStartingWith("Компьютер :PIPE,"), 0);
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
    // With the signature test on, each of them is a report without a signature now.
    EXPECT_EQ(countNodesStartingWith("Компьютер :?,"), 2);
}

TEST_F(BadInput, AnUnreadableReportReadsAsEmpty)
{
    // Mode bits do not stop root from opening a file, so the case cannot be set up for that user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeFile(cfg + "/LOCKED.ini", report("LOCKED", {"07.12.2026 08:00:00=ADDED Modem"}));
    ::chmod((cfg + "/LOCKED.ini").c_str(), 0);
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("Компьютер :LOCKED,"), 0);
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
}

// As lines of a settings file these names would be misread: "[x].ini" looks like a section header,
// "a=b.ini" would be split at its first '=', and ";c.ini" looks like a comment.
TEST_F(BadInput, FileNamesThatCannotBeKeysAreShownOnEveryRunAndLeaveTheSettingsWhole)
{
    for (const char* name : {"[x].ini", "a=b.ini", ";c.ini"})
        writeFile(cfg + "/" + name, report(name, {"07.12.2026 08:00:00=ADDED Modem"}));
    // Two runs show the difference: with no state kept, the three odd names come up once per run,
    // 2 in all, while GOOD is remembered by the first run and shown once.
    runner.runCheck();
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("Компьютер :[x].ini,"), 2);
    EXPECT_EQ(countNodesStartingWith("Компьютер :a=b.ini,"), 2);
    EXPECT_EQ(countNodesStartingWith("Компьютер :;c.ini,"), 2);
    EXPECT_EQ(countNodesStartingWith("Компьютер :GOOD,"), 1);
    // The check of the whole name lists catches what a look at single keys would not: a stray
    // section or a cut-off key left behind by one of the odd names.
    const ProfileDocument saved = ProfileDocument::parse(test::readFile(settingsPath));
    EXPECT_EQ(saved.sectionNames(NameList::Complete), std::vector<std::string>{cfg});
    EXPECT_EQ(saved.keyNames(cfg, NameList::Complete), std::vector<std::string>{"ZZ-GOOD.ini"});
}

// Anyone who can write into a check directory could otherwise have any file removed or copied aside.
TEST_F(BadInput, AnOldReportThatIsALinkIsReadButNeverRemoved)
{
    // The target lies beside the check directory, not in it, so the run can reach it only through
    // the link.
    const std::string target = dir.file("elsewhere.ini");
    writeFile(target, report("ELSEWHERE", {"01.01.2026 08:00:00=x"}));
    setLastWrite(target, 1000000000);
    std::filesystem::create_symlink(target, cfg + "/LINK.ini");
    // Deletion is switched on in full, so that what keeps the file is its being a link and not a
    // setting.
    settings.deleteOld = true;
    settings.deleteOldSilence = true;
    settings.deleteOldCopy = false;
    runner.runCheck();
    // is_symlink looks at the link itself without following it. Link and target are checked apart,
    // because removing one would leave the other in place.
    EXPECT_TRUE(std::filesystem::is_symlink(cfg + "/LINK.ini"));
    EXPECT_TRUE(test::fileExists(target));
    EXPECT_EQ(countNodesStartingWith("Удален файл "), 0);
    EXPECT_EQ(countNodesStartingWith("Компьютер :ELSEWHERE,"), 1);
}

}  // namespace
}  // namespace corvinax
