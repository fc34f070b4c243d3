/*
 * Surrounds a real check runner with a temporary directory, a fake clock, a fake window and a
 * drive mapper that connects nothing. A test fills the settings, writes report files into
 * directories made by checkDir, calls runCheck, and then looks at the result tree, at what the
 * window was told and at the settings file on disk. The runner works on the fixture's own settings
 * and tree, so changes made between two runs count for the next. The tree is not emptied between
 * runs, and counts over it add up.
 */
#pragma once

#include "app/version.h"
#include "check/check_run.h"
#include "check/smart_decoder.h"
#include "findings/result_tree.h"
#include "platform/drive_mapper.h"
#include "profile/profile_document.h"
#include "reports/check_sign.h"
#include "settings/settings.h"
#include "support/dbf_files.h"
#include "support/fake_clock.h"
#include "support/fake_run_events.h"
#include "support/report_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvinax::test {

// The state value a settings file holds, or "<none>".
inline std::string storedIn(const std::string& settingsPath, const std::string& section, const std::string& key)
{
    return ProfileDocument::parse(readFile(settingsPath)).value(section, key).value_or("<none>");
}

// Connects nothing, and keeps what it was asked.
class RecordingDriveMapper final : public DriveMapper {
public:
    // Returning false tells the run that the drive was not connected, so no test depends on a real
    // share.
    bool connect(const std::string& driveName, const std::string& uncPath) override
    {
        calls.push_back("connect " + driveName + "=" + uncPath);
        return false;
    }
    void cancel(const std::string& driveName) override { calls.push_back("cancel " + driveName); }

    // Connects and cancels share one list, so their order can be checked too.
    std::vector<std::string> calls;
};

class CheckRun : public ::testing::Test {
protected:
    // Both files lie in the temporary directory and do not exist yet. The log limit of 10 MB keeps
    // rotation out of tests that are not about it.
    CheckRun()
    {
        settings.smartFile = dir.file("Smart");
        settings.logFileName = dir.file("corvinax.log");
        settings.logFileSizeMB = 10;
    }

    // The worked example of the check run: one directory, PC-07 a violator with a marked line.
    std::string setUpWorkedExample()
    {
        // checkDir adds the entry that checkDirs[0] then refers to. The directory holds two files
        // against the "1" set here, which gives the line "увеличилось с 1 до 2".
        const std::string cfg = checkDir("cfg");
        settings.checkDirs[0].expectedCount = "1";
        settings.noSignatureCheck = false;
        settings.filters.appendRow("Printer", 1);
        // The stored keys decide what is news. For PC-07 it is the first of three lines, so the
        // two after it are shown; for PC-12 it is the newest line, so nothing is.
        writeFile(settingsPath, "[" + cfg + "]\r\nPC-07.ini=05.12.2026 09:10:00\r\nPC-12.ini=01.12.2026 08:00:00\r\n");
        writeFile(cfg + "/PC-07.ini",
                  signedReport("[Info]\r\nComputer_Name=PC-07\r\nParam_1=ivanov\r\nMAC_Addr=00-0C-29-3A-5B-7C\r\n"
                               "[Config_changes]\r\n05.12.2026 09:10:00=ADDED Modem\r\n"
                               "06.12.2026 18:20:11=ADDED Printer\r\n06.12.2026 18:25:40=REMOVED Modem\r\n"));
        writeFile(cfg + "/PC-12.ini", signedReport("[Info]\r\nComputer_Name=PC-12\r\n[Config_changes]\r\n"
                                                   "01.12.2026 08:00:00=ADDED Disk\r\n"));
        // The start line is written before the first pump and keeps 09:00:05; later times read
        // 09:00:09. A test that sets its own onPump afterwards loses this step of the clock.
        view.onPump = [this] { clock.set({2026, 12, 7, 9, 0, 9}); };
        return cfg;
    }

    // The path returned is also the section name under which the settings file keeps the state of
    // the directory. The expected count starts at "0", so the first run over a directory with
    // reports adds a line about the count unless the test sets it.
    std::string checkDir(const std::string& name)
    {
        const std::string path = dir.file(name);
        std::filesystem::create_directories(path);
        settings.checkDirs.push_back({path, "0"});
        return path;
    }

    // Every node in display order: level|text|image/selected|state, then the record when present.
    std::vector<std::string> dump() const
    {
        // A node without a record ends after its state; one with a record always has three more
        // fields, even when empty, as in "1/1|-1|<DIR>||" at the end of a directory's line.
        std::vector<std::string> lines;
        tree.forEachInDisplayOrder([&](ResultNode& node) {
            std::string line = std::to_string(node.level()) + "|" + node.text + "|" + std::to_string(node.imageIndex) +
                               "/" + std::to_string(node.selectedIndex) + "|" + std::to_string(node.stateIndex);
            if (node.data)
                line += "|" + node.data->mark + "|" + node.data->macAddr + "|" + node.data->reportPath;
            lines.push_back(line);
        });
        return lines;
    }

    // Reads the file again on each call, so a value found here has really reached the disk.
    std::string stored(const std::string& section, const std::string& key)
    {
        return storedIn(settingsPath, section, key);
    }

    // Give computer names with the comma behind them: "Компьютер :PC-1" would also count PC-10.
    int countNodesStartingWith(const std::string& prefix) const
    {
        int found = 0;
        // The rollouts' view names the same computers a second time.
        tree.forEachInDisplayOrder(
            [&](ResultNode& node) { found += !isFleetView(node) && node.text.starts_with(prefix); });
        return found;
    }

    // The order of the members matters: dir comes first because settingsPath is built from it, and
    // runner comes last because it is given the others. They are destroyed the other way round,
    // the runner first.
    TempDir dir;
    Settings settings;
    ResultTree tree;
    test::FakeRunEvents view;
    test::FakeClock clock;
    // The path is asked for through a function because the constructor body sets smartFile only
    // after this member has been built.
    SmartDecoder smart{[this] { return settings.smartFile; }, nullptr};
    std::string settingsPath = dir.file("corvinax.ini");
    RecordingDriveMapper mapper;
    // A fixed program path, so that log headers can be compared as text.
    LogHeader logHeader{windowCaption(), "/opt/corvinax/corvinax"};
    // No share access: a UNC path reads as missing.
    CheckRunner runner{settings, settingsPath, tree, smart, view, clock, mapper, nullptr, logHeader};
};

// A warehouse run of one directory "cfg" with its table and JSON file, for what the fleet view
// shows, exports and writes.
class WarehouseCheckRun : public CheckRun {
protected:
    // The table is created last, because its path is taken from the setting made a few lines
    // above.
    WarehouseCheckRun()
    {
        cfg = checkDir("cfg");
        settings.warehouseMode = true;
        settings.warehouseTable = dir.file("other.dbf");
        settings.maxLines = 16;
        settings.maxDate = 1000;
        settings.jsonFileForThisRun = dir.file("findings.json");
        createWarehouseTable(settings.warehouseTable, {});
    }

    std::string cfg;
};

}  // namespace corvinax::test
