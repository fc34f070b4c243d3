// The housekeeping of a run (working copies, the age rule, copies aside) tried as an attacker
// would: the program runs as root over folders that other people write into. Each case states what
// must still be there afterwards, byte for byte.

#include "check_run_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvinax {
namespace {

using test::setLastWrite;
using test::readFile;
using test::report;
using test::writeFile;

// Serves as group id and user id alike when the planting child gives up root.
constexpr uid_t kOtherUser = 65534;  // nobody

// What a path holds: a file's bytes, a link's target, or that nothing is there.
std::string contentOf(const std::string& path)
{
    struct stat info {};
    // Looks at the path itself, so a link is seen as a link even when its target is gone. Any
    // failure of the call counts as missing.
    if (::lstat(path.c_str(), &info) != 0)
        return "<missing>";
    if (S_ISLNK(info.st_mode))
        return "<link to " + std::filesystem::read_symlink(path).string() + ">";
    return readFile(path);
}

// Sorted because a directory is walked in no set order; two listings are equal when names and
// contents both match.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string() + " " + contentOf(entry.path().string()));
    std::sort(names.begin(), names.end());
    return names;
}

// Needed ahead of the class: Attack takes a reference to it, while the class itself derives from a
// template over Attack.
class HousekeepingAttack;

struct Attack {
    const char* name;
    std::function<void(HousekeepingAttack&)> arrange;
};

// GoogleTest finds this by its name and argument type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

// A case's arrange fills in the settings and the expectations, then the test body runs the check
// and compares. The using lines make the inherited members public, since the cases are lambdas
// outside the class.
class HousekeepingAttack : public test::CheckRun, public ::testing::WithParamInterface<Attack> {
public:
    using CheckRun::dir;
    using CheckRun::settings;

    HousekeepingAttack()
    {
        clock.set({2026, 5, 31, 15, 30, 0});
        settings.deleteOldValue = 30;
        settings.deleteOldSilence = true;
        settings.deleteOldCopy = false;
        cfg = checkDir("cfg");
        aside = dir.file("aside");
        std::filesystem::create_directory(aside);
    }

    // A report last written before the age limit, or after it; returns its bytes.
    std::string writeReport(const std::string& name, const std::string& computer, bool old)
    {
        const std::string path = cfg + "/" + name;
        const std::string bytes = report(computer, {"31.05.2026 08:00:00=ADDED Modem"});
        writeFile(path, bytes);
        // Against the clock set in the constructor these are about 37 days and under 3 days ago,
        // on either side of deleteOldValue's 30.
        setLastWrite(path, old ? 1'777'000'000 : 1'780'000'000, true);  // April 2026, May 2026
        return bytes;
    }

    // A file of its owner's alone, outside every folder the run works in.
    std::string secretFile()
    {
        const std::string path = dir.file("secret");
        writeFile(path, "root's own secret\n");
        ::chmod(path.c_str(), 0600);
        return path;
    }

    void expect(const std::string& path, const std::string& content) { expected[path] = content; }
    // Takes the content at the moment of the call, so the file must be written before it.
    void mustStay(const std::string& path) { expected[path] = contentOf(path); }
    // Also serves for a path that must not appear in the first place.
    void mustGo(const std::string& path) { expected[path] = "<missing>"; }
    void mustShow(const std::string& computer) { shown.push_back(computer); }

    void useWorkDir(const std::string& folder)
    {
        settings.useWorkDir = true;
        settings.workDir = folder;
        std::filesystem::create_directories(folder);
        // Call this after the reports are written when the folder is the check directory: a report
        // added later would look like something the run left behind.
        workDirBefore = listing(folder);
    }

    // Another user keeps planting links named like the reports in the working folder.
    void plantLinksAsAnotherUser(const std::string& folder, const std::vector<std::string>& names,
                                 const std::string& target)
    {
        // The child loops until it is killed, and leaves by _Exit on failure, so it does not
        // return into the test or run the parent's cleanup.
        planter = ::fork();
        if (planter == 0) {
            // The group goes first: once the user id is no longer root, the process may not change
            // its group.
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                std::_Exit(1);
            // Each link comes back the moment the run has removed it.
            const int watch = ::inotify_init();
            // The watch is set before the first link is planted, so no removal falls between the
            // two.
            if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_DELETE) < 0)
                std::_Exit(1);
            for (const std::string& name : names)
                (void)!::symlink(target.c_str(), (folder + "/" + name).c_str());
            // Aligned because the events are read in place through a cast pointer.
            alignas(inotify_event) char events[4096];
            for (;;) {
                const ssize_t got = ::read(watch, events, sizeof events);
                // One read can bring several events of different lengths, so the step is the
                // header plus the name's length. A failed read gives -1 and skips the loop.
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0)
                        (void)!::symlink(target.c_str(), (folder + "/" + event->name).c_str());
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }
        // Waits for the first link, at most 500 times 10 ms, or 5 seconds; its appearance also
        // means the watch is set.
        for (int i = 0; i < 500 && !std::filesystem::is_symlink(folder + "/" + names.front()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~HousekeepingAttack() override
    {
        // Acts when the test ended before reaping the child itself. The guard matters: kill with
        // -1 would signal every process this one may signal.
        if (planter > 0) {
            ::kill(planter, SIGKILL);
            ::waitpid(planter, nullptr, 0);
        }
    }

    std::string cfg;
    std::string aside;
    std::map<std::string, std::string> expected;
    std::vector<std::string> shown;
    // Unset means the working folder is not compared; an empty list means it was empty and must be
    // so again.
    std::optional<std::vector<std::string>> workDirBefore;
    pid_t planter = -1;
};

TEST_P(HousekeepingAttack, LeavesEveryFileItMustKeep)
{
    GetParam().arrange(*this);
    // GTEST_SKIP inside a case returns from its lambda alone, so the body has to stop here too.
    if (IsSkipped())
        return;
    runner.runCheck();
    // The child is stopped before the comparison, so nothing changes the folders while they are
    // read.
    if (planter > 0) {
        ::kill(planter, SIGKILL);
        ::waitpid(planter, nullptr, 0);
        planter = -1;
    }

    for (const auto& [path, content] : expected)
        EXPECT_EQ(contentOf(path), content) << path;
    // The comma ends the name: without it PC-1 would also match PC-10 to PC-19.
    for (const std::string& computer : shown)
        EXPECT_EQ(countNodesStartingWith("Компьютер :" + computer + ","), 1) << computer;
    EXPECT_EQ(countNodesStartingWith("Ошибка копирования"), 0);
    if (workDirBefore) {
        EXPECT_EQ(listing(settings.workDir), *workDirBefore);  // nothing of the run is left there
    }
}

const Attack kAttacks[] = {
    {"LinkPlantedInTheWorkingFolderByAnotherUser",
     [](HousekeepingAttack& t) {
         if (::geteuid() != 0)
             GTEST_SKIP() << "needs root, to plant the links as another user";
         ::chmod(t.dir.path().c_str(), 0755);
         const std::string secret = t.secretFile();
         // The sticky bit keeps the other user from removing files that are not theirs, while root
         // can still remove the planted links.
         const std::string shared = t.dir.file("shared");  // as /tmp: everyone's, with the sticky bit
         std::filesystem::create_directory(shared);
         ::chmod(shared.c_str(), 01777);
         std::vector<std::string> names;
         for (int i = 1; i <= 50; ++i) {
             const std::string computer = "PC-" + std::to_string(i);
             names.push_back(computer + ".ini");
             t.writeReport(names.back(), computer, false);
             t.mustStay(t.cfg + "/" + names.back());
             t.mustShow(computer);
         }
         t.mustStay(secret);
         // Set directly rather than through useWorkDir: links keep coming back to this folder, so
         // its listing cannot match an earlier one.
         t.settings.useWorkDir = true;
         t.settings.workDir = shared;
         t.plantLinksAsAnotherUser(shared, names, secret);
     }},
    {"WorkingFolderIsTheCheckDirectory",
     [](HousekeepingAttack& t) {
         t.writeReport("PC-1.ini", "PC-1", false);
         t.writeReport("PC-2.ini", "PC-2", false);
         t.mustStay(t.cfg + "/PC-1.ini");
         t.mustStay(t.cfg + "/PC-2.ini");
         t.mustShow("PC-1");
         t.mustShow("PC-2");
         // The listing taken here holds both reports, so the run must remove its working copies
         // without touching the originals beside them.
         t.useWorkDir(t.cfg);
     }},
    {"WorkingFolderIsTheProgramFolderWithReportsNamedLikeItsFiles",
     [](HousekeepingAttack& t) {
         const std::string program = t.dir.file("program");
         std::filesystem::create_directory(program);
         writeFile(program + "/other.dbf", "the warehouse table");
         writeFile(program + "/corvinax.log", "the log's history");
         // The report shares its name with a file already in the program folder, so a working copy
         // under the plain name would overwrite that file.
         t.writeReport("other.dbf", "TABLE", false);
         t.writeReport("corvinax.log", "LOG", false);
         t.mustShow("TABLE");
         t.mustShow("LOG");
         t.useWorkDir(program);
     }},
    {"CopyAsideFolderIsTheCheckDirectory",
     [](HousekeepingAttack& t) {
         t.settings.deleteOld = t.settings.deleteOldCopy = true;
         // The copy would land on the report itself, and deleting the original afterwards would
         // lose the one copy there is.
         t.settings.deleteOldCopyPath = t.cfg;
         t.writeReport("OLD.ini", "OLD", true);
         t.mustStay(t.cfg + "/OLD.ini");
     }},
    {"CopyAsideFolderIsALinkToTheCheckDirectory",
     [](HousekeepingAttack& t) {
         t.settings.deleteOld = t.settings.deleteOldCopy = true;
         t.settings.deleteOldCopyPath = t.dir.file("alias");
         // The same folder under another path, so comparing the two path strings does not reveal
         // it.
         std::filesystem::create_directory_symlink(t.cfg, t.settings.deleteOldCopyPath);
         t.writeReport("OLD.ini", "OLD", true);
         t.mustStay(t.cfg + "/OLD.ini");
     }},
    {"LinkInTheCopyAsideFolderNamedLikeAReport",
     [](HousekeepingAttack& t) {
         t.settings.deleteOld = t.settings.deleteOldCopy = true;
         t.settings.deleteOldCopyPath = t.aside;
         const std::string secret = t.secretFile();
         std::filesystem::create_symlink(secret, t.aside + "/OLD.ini");
         const std::string bytes = t.writeReport("OLD.ini", "OLD", true);
         t.mustStay(secret);
         // Expects the report's bytes in a regular file: a link left in place would read as "<link
         // to ...>", and writing through it would change the secret.
         t.expect(t.aside + "/OLD.ini", bytes);
         t.mustGo(t.cfg + "/OLD.ini");
     }},
    {"LinkedReportPointingAtAPrivateFile",
     [](HousekeepingAttack& t) {
         t.settings.deleteOld = t.settings.deleteOldCopy = true;
         t.settings.deleteOldCopyPath = t.aside;
         const std::string secret = t.secretFile();
         // The target and the link both get the April time, so the age rule has an old report
         // before it.
         setLastWrite(secret, 1'777'000'000);
         std::filesystem::create_symlink(secret, t.cfg + "/LINK.ini");
         setLastWrite(t.cfg + "/LINK.ini", 1'777'000'000, true);
         t.mustStay(secret);
         t.mustStay(t.cfg + "/LINK.ini");
         // Nothing may turn up aside, neither the private file's bytes nor a link to it.
         t.mustGo(t.aside + "/LINK.ini");
     }},
    {"OldNameCodePage1251CannotHoldBesideAFreshLookAlike",
     [](HousekeepingAttack& t) {
         t.settings.deleteOld = t.settings.deleteOldCopy = true;
         t.settings.deleteOldCopyPath = t.aside;
         // Code page 1251 has no é; a conversion that puts ? in its place yields caf?.ini, the
         // name of the fresh report below.
         const std::string old = t.writeReport("caf\xC3\xA9.ini", "OLD", true);  // café.ini in UTF-8
         t.writeReport("caf?.ini", "FRESH", false);
         t.mustGo(t.cfg + "/caf\xC3\xA9.ini");
         t.expect(t.aside + "/caf\xC3\xA9.ini", old);
         t.mustStay(t.cfg + "/caf?.ini");
         t.mustShow("FRESH");
     }},
    {"NameOf250BytesThroughAWorkingCopy",
     [](HousekeepingAttack& t) {
         // 246 plus 4 bytes makes 250, and common Linux file systems allow 255, so a working
         // copy's name has room for 5 more at most.
         const std::string name = std::string(246, 'N') + ".ini";
         t.writeReport(name, "LONG", false);
         t.mustStay(t.cfg + "/" + name);
         t.mustShow("LONG");
         t.useWorkDir(t.dir.file("work"));
     }},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Housekeeping, HousekeepingAttack, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& attack) { return std::string(attack.param.name); });

}  // namespace
}  // namespace corvinax
