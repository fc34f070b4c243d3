// Who could have written the settings file, judged where it was read: the file and every folder from
// / to where it really lies, a link followed to its target, a real second user owning a folder on the
// way; and a save that replaces only the file that was read.

#include "platform/error.h"
#include "profile/profile_file.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr uid_t kOtherUser = 65534;  // nobody
const DefaultPaths kDefaults = DefaultPaths::forThisMachine("/opt/tools", "/home/admin");
constexpr const char* kSettings = "[Config]\r\nNotifyCommand=/usr/local/bin/tell-admin\r\n";

std::string folder(const std::string& path, mode_t mode, uid_t owner = 0)
{
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    (void)!::chown(path.c_str(), owner, owner);
    return path;
}

std::string file(const std::string& path, mode_t mode)
{
    writeFile(path, kSettings);
    ::chmod(path.c_str(), mode);
    return path;
}

class SettingsTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second user's folders need root";
        ::chmod(dir.path().c_str(), 0700);
    }

    Settings read(const std::string& path)
    {
        Settings settings;
        readSettingsFile(path, nullptr, settings, kDefaults);
        return settings;
    }

    TempDir dir;
};

TEST_F(SettingsTrust, TheFileAndEveryFolderToWhereItLiesAreJudged)
{
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> place;  // the path given, from the test's folder
        const char* distrust;                                   // nullptr: trusted
    } cases[] = {
        {"root's file in root's folder", [](const std::string& d) { return file(folder(d + "/a", 0700) + "/c.ini", 0600); },
         nullptr},
        {"a file others may write", [](const std::string& d) { return file(folder(d + "/b", 0700) + "/c.ini", 0666); },
         "может изменить не только его владелец"},
        {"a folder others may write into", [](const std::string& d) { return file(folder(d + "/c", 0777) + "/c.ini", 0600); },
         "лежит в папке, куда могут писать другие"},
        {"a sticky folder, the file root's", [](const std::string& d) { return file(folder(d + "/d", 01777) + "/c.ini", 0600); },
         nullptr},
        {"a folder of another user's above root's folder",
         [](const std::string& d) {
             folder(d + "/e", 0755, kOtherUser);
             return file(folder(d + "/e/conf", 0700) + "/c.ini", 0600);
         },
         "лежит в папке, куда могут писать другие"},
        {"a link in a safe folder to a file in an open one",
         [](const std::string& d) {
             file(folder(d + "/open", 0777) + "/b.ini", 0600);
             const std::string link = folder(d + "/safe", 0700) + "/link.ini";
             std::filesystem::create_symlink("../open/b.ini", link);
             return link;
         },
         "лежит в папке, куда могут писать другие"},
        {"a link in an open folder to a file in a safe one",
         [](const std::string& d) {
             file(folder(d + "/safe2", 0700) + "/b.ini", 0600);
             const std::string link = folder(d + "/open2", 01777) + "/link.ini";
             std::filesystem::create_symlink("../safe2/b.ini", link);
             return link;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Settings settings = read(c.place(dir.path()));
        EXPECT_EQ(settings.notifyCommand, "/usr/local/bin/tell-admin");
        if (!c.distrust) {
            EXPECT_FALSE(settings.settingsDistrust) << *settings.settingsDistrust;
        } else {
            ASSERT_TRUE(settings.settingsDistrust);
            EXPECT_TRUE(settings.settingsDistrust->starts_with(c.distrust)) << *settings.settingsDistrust;
        }
    }
}

// The owner of the folder above swaps root's settings folder after it was read: the save and the
// run's state refuse the file put in its place, and neither file changes.
TEST_F(SettingsTrust, ASaveReplacesOnlyTheFileThatWasRead)
{
    folder(dir.file("e"), 0755, kOtherUser);
    const std::string path = file(folder(dir.file("e/conf"), 0700) + "/corvinax.ini", 0600);
    Settings settings = read(path);
    std::filesystem::rename(dir.file("e/conf"), dir.file("e/conf.old"));
    folder(dir.file("e/conf"), 0700, kOtherUser);
    writeFile(path, "[Config]\r\nNotifyCommand=/home/nobody/evil\r\n[/cfg]\r\nPC-1.ini=07.12.2026 08:00:00\r\n");
    const std::string planted = readFile(path);
    const std::string original = readFile(dir.file("e/conf.old/corvinax.ini"));

    test::FakeClock clock;
    ProfileFile save = openSettingsFile(path, nullptr);
    save.pinTo(settings.settingsFilePin);
    EXPECT_THROW(saveSettings(save, settings, clock, {{"/cfg", "PC-2.ini", "07.12.2026 09:00:00"}}), ProfileWriteError);
    ProfileFile state(path, nullptr);
    state.pinTo(settings.settingsFilePin);
    EXPECT_THROW(state.readString("/cfg", "PC-1.ini", ""), ProfileWriteError);
    EXPECT_EQ(readFile(path), planted);
    EXPECT_EQ(readFile(dir.file("e/conf.old/corvinax.ini")), original);

    // Put back, the file that was read takes the save, and the next one too.
    std::filesystem::remove_all(dir.file("e/conf"));
    std::filesystem::rename(dir.file("e/conf.old"), dir.file("e/conf"));
    ProfileFile again = openSettingsFile(path, nullptr);
    again.pinTo(settings.settingsFilePin);
    saveSettings(again, settings, clock, {{"/cfg", "PC-2.ini", "07.12.2026 09:00:00"}});
    ProfileFile later = openSettingsFile(path, nullptr);
    later.pinTo(settings.settingsFilePin);
    saveSettings(later, settings, clock, {{"/cfg", "PC-3.ini", "07.12.2026 09:00:00"}});
    EXPECT_NE(readFile(path).find("PC-3.ini=07.12.2026 09:00:00"), std::string::npos);
    EXPECT_EQ(readFile(path).find("evil"), std::string::npos);
}

// A closed folder swapped for another closed one (only root could): the file in it is another file.
TEST_F(SettingsTrust, AFileInAnotherFolderIsNoSuccessor)
{
    folder(dir.file("r"), 0700);
    const std::string path = file(folder(dir.file("r/conf"), 0700) + "/corvinax.ini", 0600);
    Settings settings = read(path);
    ASSERT_FALSE(settings.settingsDistrust);
    std::filesystem::rename(dir.file("r/conf"), dir.file("r/conf.old"));
    file(folder(dir.file("r/conf"), 0700) + "/corvinax.ini", 0600);
    ProfileFile state(path, nullptr);
    state.pinTo(settings.settingsFilePin);
    EXPECT_THROW(state.readString("/cfg", "PC-1.ini", ""), ProfileWriteError);
    test::FakeClock clock;
    ProfileFile save = openSettingsFile(path, nullptr);
    save.pinTo(settings.settingsFilePin);
    EXPECT_THROW(saveSettings(save, settings, clock, {{"/cfg", "PC-2.ini", "07.12.2026 09:00:00"}}), ProfileWriteError);
    EXPECT_EQ(readFile(path), kSettings);
}

// Another of the user's writers (the window) replaces the file in its closed folder meanwhile: the
// same settings file, newer, and both writes are kept.
TEST_F(SettingsTrust, AReplacementByTheUsersOwnWriterIsTheSameFile)
{
    const std::string path = file(folder(dir.file("a"), 0700) + "/corvinax.ini", 0600);
    Settings settings = read(path);
    ASSERT_FALSE(settings.settingsDistrust);
    ProfileFile window(path, nullptr);
    window.writeString("Window", "Page", "2");
    ProfileFile runState = openSettingsFile(path, nullptr);
    runState.pinTo(settings.settingsFilePin);
    runState.writeString("/cfg", "PC-4.ini", "07.12.2026 10:00:00");
    EXPECT_NE(readFile(path).find("Page=2"), std::string::npos);
    EXPECT_NE(readFile(path).find("PC-4.ini=07.12.2026 10:00:00"), std::string::npos);
}

}  // namespace
}  // namespace corvinax
