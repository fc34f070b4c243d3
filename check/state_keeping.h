#pragma once

// What the run has seen of each report (its newest key), kept in the settings file. The values of a
// run collect in memory and reach the file as one replacement: at the end, before every box or
// question, and between directories at most every few seconds, so that a run of thousands of
// reports rewrites the settings file once or a few times, and a run cut short keeps what was found
// up to its last write. In warehouse mode they wait for the export that carries them to the table.

#include "profile/profile_file.h"
#include "settings/settings.h"

#include <chrono>
#include <optional>
#include <string>

namespace corvinax {

class Error;
class RemoteFiles;

class StateKeeping {
public:
    explicit StateKeeping(const Settings& settings) : m_settings(settings) {}

    // The run's state is read from, and written to, the file the settings came from.
    void begin(const std::string& settingsPath, RemoteFiles* remote);
    bool active() const { return m_file.has_value(); }

    // The report's newest key as the last run left it (empty: none); key replaces it when it differs.
    std::string advance(const std::string& directory, const std::string& name, std::string_view key);

    // Before a box: a box must never find state values that are not yet on disk.
    void flush();
    // Between directories, when the values have waited long enough.
    void checkpoint();
    // The run's end. Outside warehouse mode the values reach the file whatever ended the run; after
    // an error that ends the run, a failure to write them is not the one to report.
    void end(bool afterAnError);
    // A stop changes nothing more: what the checkpoints wrote stays, the rest is dropped.
    void drop();

    // Warehouse mode: the values found, which reach the file only with a completed export.
    const StateValues& pending() const { return m_pending; }
    // Why the values found could not be written, once.
    std::optional<std::string> takeFailure() { return std::exchange(m_failure, std::nullopt); }

private:
    void keepFailure(const Error& error);

    const Settings& m_settings;
    std::optional<ProfileFile> m_file;
    StateValues m_pending;
    std::chrono::steady_clock::time_point m_written = std::chrono::steady_clock::now();
    std::optional<std::string> m_failure;
};

}  // namespace corvinax
