/*
 * Ties each key of the [Config] section to a pointer to the Settings field it fills, together with
 * the default, the bounds and the rule of use. The loops in settings.cpp walk these rows in table
 * order to load, save, compare and set up the options, and the type held in the field's variant
 * decides whether a row is handled as a flag, a number or a text. A row names only what differs
 * from the defaults of ConfigOption: number 0, the full range of int, Clamp and PersonsOption.
 */
#include "settings/config_options.h"

#include <stdexcept>

namespace corvinax {

namespace {

using Use = ConfigOption::Use;
using OutOfBounds = ConfigOption::OutOfBounds;

// CloseIfAllOk is a number in the file: above 1 it also turns warehouse mode on (loadSettings).
const ConfigOption kOptions[] = {
    {.key = "CloseIfAllOk", .field = &Settings::closeIfAllOk, .minimum = 0},
    {.key = "ExpandTree", .field = &Settings::expandTree},
    {.key = "LowPriority", .field = &Settings::lowPriority},
    {.key = "UseWorkDir", .field = &Settings::useWorkDir},
    {.key = "NoSignatureCheck", .field = &Settings::noSignatureCheck, .defaultNumber = 1},
    {.key = "WorkDir", .field = &Settings::workDir, .machineDefault = &DefaultPaths::workDir},
    {.key = "LOG_FileName", .field = &Settings::logFileName, .machineDefault = &DefaultPaths::logFileName},
    {.key = "Smart_File", .field = &Settings::smartFile, .machineDefault = &DefaultPaths::smartFile},
    {.key = "DeleteOld", .field = &Settings::deleteOld},
    {.key = "DeleteOldValue",
     .field = &Settings::deleteOldValue,
     .defaultNumber = 77,
     .minimum = Settings::kMinDeleteOldDays,
     .maximum = Settings::kMaxDeleteOldDays},
    {.key = "DeleteOldSilence", .field = &Settings::deleteOldSilence},
    {.key = "DeleteOldCopy", .field = &Settings::deleteOldCopy, .defaultNumber = 1},
    {.key = "DeleteOldCopyPath", .field = &Settings::deleteOldCopyPath, .machineDefault = &DefaultPaths::deleteOldCopyPath},
    {.key = "MapWorkDrive", .field = &Settings::mapWorkDrive},
    {.key = "WorkDrive",
     .field = &Settings::workDrive,
     .defaultNumber = 5,  // F:
     .minimum = 0,
     .maximum = Settings::kDriveCount - 1,
     .outOfBounds = OutOfBounds::None},
    {.key = "Login", .field = &Settings::login},
    {.key = "Password", .field = &Settings::password},
    {.key = "AutoRun", .field = &Settings::autoRun},
    {.key = "LogFileSizeMB", .field = &Settings::logFileSizeMB, .defaultNumber = 10, .use = Use::Kept},
    {.key = "JsonFile", .field = &Settings::jsonFile, .use = Use::WrittenWhenSet},
    // Missing, the history is kept in the machine's place for it; an empty HistoryFile= keeps none.
    {.key = "HistoryFile", .field = &Settings::historyFile, .machineDefault = &DefaultPaths::historyFile,
     .use = Use::FileOnly},
    {.key = "HistoryDays", .field = &Settings::historyDays, .defaultNumber = 730, .minimum = 1, .maximum = 36500,
     .outOfBounds = OutOfBounds::DefaultSaid, .use = Use::FileOnly},
    {.key = "NotifyCommand", .field = &Settings::notifyCommand, .use = Use::WrittenWhenSet},
    {.key = "NotifyMail", .field = &Settings::notifyMail, .use = Use::WrittenWhenSet},
    {.key = "NotifyOn", .field = &Settings::notifyOn, .use = Use::WrittenWhenSet},
    {.key = "NotifySilentDays", .field = &Settings::notifySilentDays, .minimum = 0, .use = Use::FileOnly},
    {.key = "NotifyDigest", .field = &Settings::notifyDigest, .use = Use::WrittenWhenSet},
    {.key = "NotifyTimeout", .field = &Settings::notifyTimeout, .defaultNumber = 60, .minimum = 1, .maximum = 3600,
     .use = Use::FileOnly},
    {.key = "RolloutMin", .field = &Settings::rolloutMin, .defaultNumber = 10, .minimum = 0, .use = Use::FileOnly},
    {.key = "RolloutDays", .field = &Settings::rolloutDays, .defaultNumber = 3, .minimum = 1, .maximum = 365,
     .use = Use::FileOnly},
    {.key = "MoveDays", .field = &Settings::moveDays, .defaultNumber = 7, .minimum = 0, .maximum = 365,
     .use = Use::FileOnly},
    {.key = "WorkTable", .field = &Settings::warehouseTable, .use = Use::WarehouseOnly},
    {.key = "MaxLines", .field = &Settings::maxLines, .defaultNumber = 16, .use = Use::WarehouseOnly},
    {.key = "MaxDate", .field = &Settings::maxDate, .defaultNumber = 100, .use = Use::WarehouseOnly},
};

}  // namespace

// The span points at the constant array itself, so it stays valid for the whole run and costs
// nothing to pass around. Its order is the order in which options are loaded and saved.
std::span<const ConfigOption> configOptions()
{
    return kOptions;
}

// Hands out a reference to the table's own row, which a caller may keep. loadConfig takes the
// spelling of "CloseIfAllOk" from here, so that the key is checked against the table instead of
// being typed a second time unchecked.
const ConfigOption& configOption(std::string_view key)
{
    // The comparison is exact, letter case included: "closeifallok" finds nothing. The first row
    // with the key wins, so a key must stand in the table once; the loops over configOptions()
    // would handle a doubled key twice.
    for (const ConfigOption& option : kOptions) {
        if (option.key == key)
            return option;
    }
    // Reached only through a key that has no row, which is a mistake in the calling code and not
    // in the person's settings file; hence a logic_error with the key in it and no null result.
    throw std::logic_error("no such option: " + std::string(key));
}

}  // namespace corvinax
