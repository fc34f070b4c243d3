#pragma once

// The person's choices: what the settings page shows and the check run reads at the moment of
// use, loaded from and saved to the settings file corvinax.ini.

#include "settings/filter_table.h"

#include "profile/profile_file.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

class ProfileWriteError;
class RemoteFiles;

class Clock;

struct CheckDirectory {
    std::string path;                  // as the person entered it, local or UNC
    std::string expectedCount = "0";   // reports found there by the previous run, decimal text
};

// Defaults that depend on the machine: where the program lies, the user's home folder.
struct DefaultPaths {
    std::string workDir;
    std::string logFileName;
    std::string smartFile;
    std::string deleteOldCopyPath;
    std::string browseFolder;  // where folder and file dialogs start
    std::string historyFile;

    // runtimeDirectory is the user's private runtime folder, stateDirectory the state folder of a
    // system service; each empty when there is none.
    static DefaultPaths forThisMachine(const std::string& executableDirectory, const std::string& homeDirectory,
                                       const std::string& runtimeDirectory = {}, const std::string& stateDirectory = {});
};

// When a warehouse run that went through ends with its own status (5): never, when it found any
// violator (--fail-on-findings), or only when it found a critical S.M.A.R.T. reading
// (--fail-on-findings=critical).
enum class FailOnFindings { Never, AnyViolator, CriticalReading };

struct Settings {
    static constexpr int kDriveCount = 26;  // A: to Z:
    static constexpr int kMinDeleteOldDays = 10;
    static constexpr int kMaxDeleteOldDays = 9999;
    static constexpr const char* kDesignedTableName = "base/other.dbf";

    // Every option of the person's takes the default of its row in configOptions().
    Settings();

    // The person's options.
    bool closeIfAllOk;
    bool expandTree;
    bool lowPriority;
    bool useWorkDir;
    bool mapWorkDrive;
    bool noSignatureCheck;
    int workDrive;  // index into A: to Z:, -1 when no drive is selected
    std::string login;
    std::string password;
    bool autoRun;
    std::string workDir;
    std::string logFileName;
    std::string smartFile;
    bool deleteOld;
    int deleteOldValue;
    bool deleteOldSilence;
    bool deleteOldCopy;
    std::string deleteOldCopyPath;
    // The program's own defaults of the two folders above, which it may create with their missing
    // levels; a folder the person chose must exist.
    std::string defaultWorkDir;
    std::string defaultDeleteOldCopyPath;
    // JSON Lines of a warehouse run's findings beside the table; empty: none.
    std::string jsonFile;
    // The history of the runs; empty: none kept. Lines older than historyDays go at the end of a
    // warehouse run.
    std::string historyFile;
    int historyDays = 0;

    // After a warehouse run that found something to tell: a command to start (no shell), addresses
    // to mail, the kinds that count ("violators", "critical", "silent", "failures"; empty: all),
    // the days after which a report that did not change is silent (0: not looked for), and
    // "weekly" for a digest of the history sent once a week.
    std::string notifyCommand;
    std::string notifyMail;
    std::string notifyOn;
    int notifySilentDays = 0;
    std::string notifyDigest;
    int notifyTimeout = 60;  // seconds a command or the mail may take before it is stopped
    // The same change on at least rolloutMin computers within rolloutDays is a rollout (0: none).
    int rolloutMin = 10;
    int rolloutDays = 3;
    // A part removed from one computer and added to another within moveDays moved (0: not looked for).
    int moveDays = 7;

    std::vector<CheckDirectory> checkDirs;
    FilterTable filters;
    // Planned work, as the [Expected] section keeps it (see ExpectedChange); an entry that cannot
    // be read is kept as it is and matches nothing.
    std::vector<std::string> expectedEntries;

    // Process-wide values, kept as read.
    bool warehouseMode = false;
    int logFileSizeMB = 0;
    int maxLines = 0;
    int maxDate = 0;
    std::string warehouseTable = kDesignedTableName;
    // Values of the file that could not be taken and were replaced by their defaults, each as a
    // line naming the key and the value, for the run to say.
    std::vector<std::string> refusedValues;
    // Why someone besides the settings file's owner (or root) could have written it, as judged on
    // the descriptor it was read through; missing when nobody could. A file not read that way is
    // not trusted. What runs as the user (NotifyCommand=, NotifyMail=) is obeyed only when missing.
    std::optional<std::string> settingsDistrust = std::string("не прочитан");
    // The settings file that was read: the run's state and the save replace only that file (or
    // its successor from a trusted writer in the same folder).
    std::shared_ptr<FilePin> settingsFilePin;
    // From the command line, never saved: a JSON file for this run instead of jsonFile, and whether a
    // warehouse run that found violators ends with its own status.
    std::string jsonFileForThisRun;
    std::string notifyCommandForThisRun;  // --notify-command, in the system's text (UTF-8) as given
    FailOnFindings failOnFindings = FailOnFindings::Never;
    // --history-database: a team's PostgreSQL history for this run instead of historyFile (libpq's
    // connection string, in the core's code page).
    std::string historyDatabaseForThisRun;

    // Where the run's history is kept: the team's database when one is named, else the history
    // file; empty: none.
    const std::string& historyLocation() const
    {
        return historyDatabaseForThisRun.empty() ? historyFile : historyDatabaseForThisRun;
    }

    // The drive name of the mapping ("A:" to "Z:"), empty when none is selected.
    std::string workDriveName() const;
    // Brings a day count into the limits of the age setting.
    static int clampDeleteOldDays(int days);
};

// A value of a state section (the newest key of a report) that a run found.
struct StateValue {
    std::string section;
    std::string key;
    std::string value;
};
using StateValues = std::vector<StateValue>;


// Whether the person's options are the same in both: the check directories (not their counts), the
// line filter table and every option of the settings page.
bool sameOptions(const Settings& a, const Settings& b);

// What a second window on the same settings file says when it cannot bring the first one forward.
std::string alreadyRunningText(const std::string& settingsPath);

// What to say when the settings file is there but cannot be read as a file; empty when it can be
// read, or is missing (a first start).
std::optional<std::string> settingsFileUnreadable(const std::string& path);

// What the person is told when the settings file could not be written: the file's own error, with
// the system's reason.
std::string settingsNotWritten(const ProfileWriteError& error);

// The settings file, which keeps the password: a file made by the program is its owner's alone.
// A settings file on a share is reached through remote.
ProfileFile openSettingsFile(const std::string& path, RemoteFiles* remote);

// Reads the settings file once, through one descriptor (a missing file reads as an empty one, a
// first start), judges who could have written it, pins it for later writes, and loads it as
// loadSettings does. A settings file on a share is read through remote and never trusted.
void readSettingsFile(const std::string& path, RemoteFiles* remote, Settings& settings, const DefaultPaths& defaults);

// Reads [Config], [Strings] and [CheckDirs] into settings. settings.warehouseMode holds the
// command line's choice on entry and may be turned on by CloseIfAllOk above 1.
void loadSettings(ProfileFile& file, Settings& settings, const DefaultPaths& defaults);

// Writes [Config], [Strings] and [CheckDirs], and the state values given, as one replacement of
// the file; throws ProfileWriteError and changes nothing when the file cannot be written.
void saveSettings(ProfileFile& file, const Settings& settings, const Clock& clock, const StateValues& state = {});

}  // namespace corvinax
