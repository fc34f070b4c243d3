#pragma once

// The options of the [Config] section, each named once: its key, the field of Settings it fills,
// its default and its bounds. Loading, saving, the comparison of options and the window's settings
// page all go through this table, so that a new option is one row here (and one binding on the
// page when the person sets it there).

#include "settings/settings.h"

#include <limits>
#include <span>
#include <string_view>
#include <variant>

namespace corvinax {

struct ConfigOption {
    // How a number outside its bounds loads: brought into them, as none (-1), or as its default
    // with a complaint that names the key and the value (a text that is no number too), for a
    // number where a value brought in would do harm: a retention of one day for "-5".
    enum class OutOfBounds { Clamp, None, DefaultSaid };
    // When the option is read and written.
    enum class Use {
        PersonsOption,  // one of the person's options: read, written, compared
        Kept,           // read and written as it was read
        WrittenWhenSet, // read; written only when not empty, so that a file without it stays so
        WarehouseOnly,  // read in warehouse mode only, never written
        FileOnly,       // read, never written: set by hand in the file
    };
    using Field = std::variant<bool Settings::*, int Settings::*, std::string Settings::*>;

    std::string_view key;
    Field field;
    int defaultNumber = 0;  // a flag's (0 or 1) or a number's
    std::string DefaultPaths::*machineDefault = nullptr;  // a text's, when it depends on the machine
    int minimum = std::numeric_limits<int>::min();
    int maximum = std::numeric_limits<int>::max();
    OutOfBounds outOfBounds = OutOfBounds::Clamp;
    Use use = Use::PersonsOption;
};

// In the order the options are written to a new file.
std::span<const ConfigOption> configOptions();
// The option of that key; the key must be one of the table's.
const ConfigOption& configOption(std::string_view key);

}  // namespace corvinax
