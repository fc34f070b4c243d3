/*
 * Moves the program's settings between memory and the settings file, and compares two sets of
 * them. readSettingsFile() reads and judges the file, then passes it to loadSettings(), which
 * fills the options, filter rows, directories and expected entries; saveSettings() writes the same
 * four groups back as one update. The options follow the table behind configOptions(), while the
 * other groups are numbered lists with a loop of their own. The loaders of filter rows and
 * directories stop at the first number without a value, so the savers number from 0 afresh.
 */
#include "settings/settings.h"

#include "settings/config_options.h"

#include "platform/atomic_file.h"
#include "platform/judged_read.h"
#include "platform/native_text.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/overloaded.h"
#include "platform/paths.h"
#include "profile/profile_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <variant>

namespace corvinax {

namespace {

constexpr std::string_view kConfig = "Config";
constexpr std::string_view kStrings = "Strings";
constexpr std::string_view kCheckDirs = "CheckDirs";
constexpr int kMaxFilterRows = 256;
constexpr std::string_view kExpected = "Expected";

std::string numbered(std::string_view prefix, std::size_t n)
{
    return std::string(prefix) + std::to_string(n);
}

// The whole text as a decimal number, blanks around it aside; nothing for any other text.
std::optional<long long> strictNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    long long value = 0;
    // from_chars accepts no leading plus and stops at the first character that does not belong.
    // "+5" and a number too large for long long come back as errors, and "12x" is caught because
    // the end is not reached.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// For options where a wrong number must not be bent into range. HistoryDays=-5 lies below its
// minimum of 1, so 730 is used and the complaint kept; a missing or empty value takes the default
// without a word.
int readSaidNumber(ProfileFile& file, const ConfigOption& option, Settings& s)
{
    const std::string text = file.readString(kConfig, option.key, "");
    if (text.empty())
        return option.defaultNumber;
    // Compared as long long before the cast to int: 4294967297 is refused here, where a cut to 32
    // bits would have made it 1.
    const std::optional<long long> value = strictNumber(text);
    if (value && *value >= option.minimum && *value <= option.maximum)
        return static_cast<int>(*value);
    s.refusedValues.push_back("Неверное значение " + std::string(option.key) + "=" + text + " в [" +
                              std::string(kConfig) + "] (ожидается число от " + std::to_string(option.minimum) +
                              " до " + std::to_string(option.maximum) + "), взято " +
                              std::to_string(option.defaultNumber));
    return option.defaultNumber;
}

int readNumber(ProfileFile& file, const ConfigOption& option, Settings& s)
{
    if (option.outOfBounds == ConfigOption::OutOfBounds::DefaultSaid)
        return readSaidNumber(file, option, s);
    const int value = file.readInteger(kConfig, option.key, option.defaultNumber);
    if (value >= option.minimum && value <= option.maximum)
        return value;
    // MoveDays=400 becomes 365, its maximum, while WorkDrive=-3 becomes -1, which workDriveName()
    // shows as no drive.
    return option.outOfBounds == ConfigOption::OutOfBounds::Clamp ? std::clamp(value, option.minimum, option.maximum)
                                                                   : -1;
}

// The type of the member pointer in option.field picks the branch, so a new option of one of the
// three types needs no code here. Only texts can take a default that depends on the machine.
void loadOption(ProfileFile& file, Settings& s, const ConfigOption& option, const DefaultPaths& defaults)
{
    // A flag goes through the bounds before it is compared with 0: CloseIfAllOk=-1 is raised to
    // its minimum 0 and loads as off, where -1 itself would count as on.
    std::visit(Overloaded{
                   [&](bool Settings::*flag) { s.*flag = readNumber(file, option, s) != 0; },
                   [&](int Settings::*number) { s.*number = readNumber(file, option, s); },
                   [&](std::string Settings::*text) {
                       s.*text = file.readString(kConfig, option.key,
                                                 option.machineDefault ? defaults.*option.machineDefault : "");
                   },
               },
               option.field);
}

void loadConfig(ProfileFile& file, Settings& s, const DefaultPaths& defaults)
{
    // Read as a number ahead of the loop, because the field is a bool that cannot tell 2 from 1,
    // and because the loop needs the mode to choose its options. The mode is only switched on
    // here; 0 or 1 leaves it as it was before the load.
    if (file.readInteger(kConfig, configOption("CloseIfAllOk").key, 0) > 1)
        s.warehouseMode = true;
    // Emptied before the options are read, since readSaidNumber() adds to it: afterwards it holds
    // the complaints of this load alone.
    s.refusedValues.clear();
    for (const ConfigOption& option : configOptions()) {
        // Outside warehouse mode these options are not read at all, and their fields keep the
        // values they had.
        if (option.use != ConfigOption::Use::WarehouseOnly || s.warehouseMode)
            loadOption(file, s, option, defaults);
    }
    s.defaultWorkDir = defaults.workDir;
    s.defaultDeleteOldCopyPath = defaults.deleteOldCopyPath;
}

// An action code outside the pick list loads as the first action, so that one odd row never stops
// the loading (the directory list after it would be lost, and erased by the next save).
void loadStrings(ProfileFile& file, Settings& s)
{
    s.filters.clear();
    for (int n = 0; n < kMaxFilterRows; ++n) {
        const std::string text = file.readString(kStrings, numbered("Text", static_cast<std::size_t>(n)), "");
        // The first number without text ends the table: with Text0, Text1 and Text3 in the file,
        // two rows are loaded.
        if (text.empty())
            break;
        s.filters.appendRow(text, file.readInteger(kStrings, numbered("Mode", static_cast<std::size_t>(n)), 0));
    }
}

void loadCheckDirs(ProfileFile& file, Settings& s)
{
    s.checkDirs.clear();
    for (std::size_t n = 0;; ++n) {
        std::string path = file.readString(kCheckDirs, numbered("Path_", n), "");
        if (path.empty())
            break;
        // The count stays a text, "0" when its key is missing. Path and count belong together by
        // their number alone.
        s.checkDirs.push_back(CheckDirectory{std::move(path), file.readString(kCheckDirs, numbered("Count_", n), "0")});
    }
}

void loadExpected(ProfileFile& file, Settings& s)
{
    // Every entry of the section, in its order: one removed by hand from the middle must not end
    // the list there, or the next save would lose the rest.
    s.expectedEntries.clear();
    // The names of the keys do not matter here, only their order; saveExpected() numbers the
    // entries anew as Entry_0, Entry_1 and so on.
    for (const std::string& key : file.readKeyNames(kExpected)) {
        if (std::string entry = file.readString(kExpected, key, ""); !entry.empty())
            s.expectedEntries.push_back(std::move(entry));
    }
}

void saveExpected(ProfileFile& file, const Settings& s)
{
    // Without this a shorter list would leave old keys behind: after three entries shrink to two,
    // the former Entry_2 would come back at the next load. saveStrings() and saveCheckDirs() erase
    // their sections for the same reason.
    file.eraseSection(kExpected);
    std::size_t n = 0;
    for (const std::string& entry : s.expectedEntries) {
        if (!entry.empty())
            file.writeString(kExpected, numbered("Entry_", n++), entry);
    }
}

void saveOption(ProfileFile& file, const Settings& s, const ConfigOption& option)
{
    // Flags and numbers are written whatever their use says; only a text can be held back for
    // being empty.
    std::visit(Overloaded{
                   [&](bool Settings::*flag) { file.writeFlag(kConfig, option.key, s.*flag); },
                   [&](int Settings::*number) { file.writeInteger(kConfig, option.key, s.*number); },
                   [&](std::string Settings::*text) {
                       if (option.use != ConfigOption::Use::WrittenWhenSet || !(s.*text).empty())
                           file.writeString(kConfig, option.key, s.*text);
                   },
               },
               option.field);
}

void saveConfig(ProfileFile& file, const Settings& s, const Clock& clock)
{
    for (const ConfigOption& option : configOptions()) {
        // The section is not erased as the others are, so the keys skipped here keep the lines set
        // by hand. A refused HistoryDays=-5 also stays as written and is complained about again at
        // the next load.
        if (option.use != ConfigOption::Use::WarehouseOnly && option.use != ConfigOption::Use::FileOnly)
            saveOption(file, s, option);
    }
    if (s.warehouseMode)
        file.writeString(kConfig, "LastRunInMervoMode", formatDateTime(clock.now()));
}

// A row without text matches nothing; written, it would end the loading there at the next start
// and every row after it would be lost.
void saveStrings(ProfileFile& file, const Settings& s)
{
    file.eraseSection(kStrings);
    // Counts the rows written, not the rows passed: texts "a", "" and "b" are saved as Text0 and
    // Text1, without a gap that would end the loading.
    std::size_t n = 0;
    for (const FilterRow& row : s.filters.rows()) {
        if (row.text.empty())
            continue;
        file.writeString(kStrings, numbered("Text", n), row.text);
        // A row without an action is saved as 0, the same reading that FilterTable::match() gives
        // it.
        file.writeInteger(kStrings, numbered("Mode", n), row.action.value_or(0));
        ++n;
    }
}

void saveCheckDirs(ProfileFile& file, const Settings& s)
{
    file.eraseSection(kCheckDirs);
    for (std::size_t n = 0; n < s.checkDirs.size(); ++n) {
        file.writeString(kCheckDirs, numbered("Path_", n), s.checkDirs[n].path);
        file.writeString(kCheckDirs, numbered("Count_", n), s.checkDirs[n].expectedCount);
    }
}

}  // namespace

// Working copies and removed reports go to folders of the user's own, never to a folder that other
// users can write into (such as /tmp) or to the home folder itself, where a removed report could
// take the name of the user's files.
DefaultPaths DefaultPaths::forThisMachine(const std::string& executableDirectory, const std::string& homeDirectory,
                                          const std::string& runtimeDirectory, const std::string& stateDirectory)
{
    // An empty result means that no installed data folder was found; BASE is then looked for
    // beside the program itself.
    const std::string installed = installedDataDirectory(executableDirectory);
    const std::string dataDirectory = installed.empty() ? executableDirectory : installed;
    const std::string workDir = runtimeDirectory.empty() ? joinPath(homeDirectory, ".cache/corvinax/work")
                                                         : joinPath(runtimeDirectory, "corvinax");
    // The state directory is used as it is, while the runtime directory above gets a "corvinax"
    // folder of its own, so the caller passes a state directory that already belongs to the
    // program.
    const std::string history = stateDirectory.empty() ? joinPath(homeDirectory, ".local/share/corvinax/history.sqlite")
                                                       : joinPath(stateDirectory, "history.sqlite");
    // Filled by position, and each value is a string: a changed order of the fields in
    // DefaultPaths would still compile and mix up the folders.
    return DefaultPaths{workDir,
                        joinPath(homeDirectory, "corvinax.log"),
                        joinPath(joinPath(dataDirectory, "BASE"), "Smart"),
                        joinPath(homeDirectory, ".local/share/corvinax/removed"),
                        homeDirectory,
                        history};
}

std::string Settings::workDriveName() const
{
    // Covers -1, the value for no drive, as well as numbers past the last letter. Drive 5 gives
    // "F:".
    if (workDrive < 0 || workDrive >= kDriveCount)
        return {};
    return std::string(1, static_cast<char>('A' + workDrive)) + ':';
}

// Takes the same two limits as the DeleteOldValue row of the option table, so that a number from
// elsewhere is held to the same range as a loaded one.
int Settings::clampDeleteOldDays(int days)
{
    return std::clamp(days, kMinDeleteOldDays, kMaxDeleteOldDays);
}

// Gives the person's options their table defaults before any file is read. Texts start empty,
// since defaults that depend on the machine are known only at loading; options of other uses keep
// what the class itself gives them.
Settings::Settings()
{
    for (const ConfigOption& option : configOptions()) {
        if (option.use != ConfigOption::Use::PersonsOption)
            continue;
        std::visit(Overloaded{
                       [&](bool Settings::*flag) { this->*flag = option.defaultNumber != 0; },
                       [&](int Settings::*number) { this->*number = option.defaultNumber; },
                       [&](std::string Settings::*text) { (this->*text).clear(); },
                   },
                   option.field);
    }
}

// Tells whether two sets differ in anything the person sets: the options, the directories, the
// filter rows and the expected entries. The order within the lists counts as well.
bool sameOptions(const Settings& a, const Settings& b)
{
    const auto sameOption = [&](const ConfigOption& option) {
        // Options of another use pass as equal, so a different LogFileSizeMB alone is no
        // difference.
        return option.use != ConfigOption::Use::PersonsOption ||
               std::visit([&](auto field) { return a.*field == b.*field; }, option.field);
    };
    const auto options = configOptions();
    // The expected count is left out: two lists with the same paths but other counts are the same
    // here.
    const auto samePath = [](const CheckDirectory& x, const CheckDirectory& y) { return x.path == y.path; };
    const auto sameRow = [](const FilterRow& x, const FilterRow& y) { return x.text == y.text && x.mode == y.mode; };
    // The four-iterator form of std::equal also compares the lengths, so a list that is only the
    // beginning of the other is not taken for equal.
    return std::all_of(options.begin(), options.end(), sameOption) &&
           std::equal(a.checkDirs.begin(), a.checkDirs.end(), b.checkDirs.begin(), b.checkDirs.end(), samePath) &&
           std::equal(a.filters.rows().begin(), a.filters.rows().end(), b.filters.rows().begin(),
                      b.filters.rows().end(), sameRow) &&
           a.expectedEntries == b.expectedEntries;
}

std::string alreadyRunningText(const std::string& settingsPath)
{
    return "Программа уже запущена с файлом настроек " + settingsPath;
}

std::optional<std::string> settingsFileUnreadable(const std::string& path)
{
    const std::optional<std::string> reason = whyUnreadable(path);
    if (!reason)
        return std::nullopt;
    return "Не могу прочитать файл настроек " + path + " (" + *reason + ")";
}

std::string settingsNotWritten(const ProfileWriteError& error)
{
    return "Не удалось записать файл настроек:\r\n" + std::string(error.what()) + "\r\nПричина: " + error.reason();
}

// The one place where the file is set to be its owner's alone; it holds the Login and Password
// options. Code that builds a ProfileFile for the settings by itself would miss this.
ProfileFile openSettingsFile(const std::string& path, RemoteFiles* remote)
{
    ProfileFile file(path, remote);
    file.setOwnerOnly(true);
    return file;
}

namespace {

std::string distrustText(const FileJudgement& judgement)
{
    // There is no default branch, so that a compiler with switch warnings points here when a new
    // kind of writer is added. OwnerOnly has no reason to tell and ends in the empty text below.
    switch (judgement.writers) {
    case FileJudgement::Writers::OwnerOnly: break;
    case FileJudgement::Writers::FileOpen: return "может изменить не только его владелец";
    case FileJudgement::Writers::FolderOpen: return "лежит в папке, куда могут писать другие (" + judgement.folder + ")";
    case FileJudgement::Writers::Moved: return "переместили во время чтения";
    }
    return {};
}

}  // namespace

// Takes one of three ways: a file on a share, a file read and judged, or a file that could not be
// read. Each sets settingsDistrust before the values are loaded, so the settings carry the reason
// along with what was read.
void readSettingsFile(const std::string& path, RemoteFiles* remote, Settings& settings, const DefaultPaths& defaults)
{
    ProfileFile file = openSettingsFile(path, remote);
    // On a share the owner and the folder are not judged at all; the reason is fixed, and the
    // values are loaded through the ProfileFile itself.
    if (isUncPath(path)) {
        settings.settingsDistrust = std::string("лежит на общем ресурсе");
        loadSettings(file, settings, defaults);
        return;
    }
    std::string bytes;
    FileJudgement judgement;
    if (readJudged(nativePath(path), kMaxReadBytes, bytes, judgement)) {
        const FileStamp stamp{true, judgement.identity.device, judgement.identity.inode, judgement.size,
                              judgement.modifiedNs};
        // The document is made from the very bytes that were judged, and the stamp from the same
        // judgement. Reading the file again at this point could give other content than the one
        // the judgement is about.
        file.seed(ProfileDocument::parse(std::move(bytes)), stamp);
        // No value means that only the owner can write the file. In the other cases the values are
        // loaded all the same and the reason is kept beside them.
        settings.settingsDistrust = judgement.writers == FileJudgement::Writers::OwnerOnly
                                        ? std::nullopt
                                        : std::optional<std::string>(distrustText(judgement));
        // Judged not OwnerOnly, the folder is not known: nothing may replace the file but itself.
        settings.settingsFilePin = std::make_shared<FilePin>(FilePin{judgement.identity, judgement.folderIdentity});
    } else {
        // Missing (a first start): nothing in it to obey, and nothing to pin.
        file.seed(ProfileDocument(), FileStamp{});
        settings.settingsDistrust = std::string("не прочитан");
        settings.settingsFilePin.reset();
    }
    // Serves both outcomes of the read. After a failed one the empty document yields the default
    // of each option read and empty lists.
    loadSettings(file, settings, defaults);
}

// Each list is emptied by its loader first, so loading into settings already in use replaces the
// lists and leaves no doubled rows.
void loadSettings(ProfileFile& file, Settings& settings, const DefaultPaths& defaults)
{
    loadConfig(file, settings, defaults);
    loadStrings(file, settings);
    loadCheckDirs(file, settings);
    loadExpected(file, settings);
}

void saveSettings(ProfileFile& file, const Settings& settings, const Clock& clock, const StateValues& state)
{
    // Gathers the writes below into one replacement of the file. If one of them throws, commit()
    // is not reached.
    ProfileUpdate update(file);
    saveConfig(file, settings, clock);
    saveStrings(file, settings);
    saveCheckDirs(file, settings);
    saveExpected(file, settings);
    // Written last, because the savers above erase whole sections: a state value placed earlier in
    // one of those would be lost. For a key also written above, the state value wins.
    for (const StateValue& value : state)
        file.writeString(value.section, value.key, value.value);
    update.commit();
}

}  // namespace corvinax
