#pragma once

// What a run leaves behind besides the tree: its block of the log, and in warehouse mode the
// findings as JSON Lines (for the file and for a notification). A failure to write either is said
// in a box and in the log; the rest of the run goes on.

#include "check/judged_line.h"
#include "output/check_log.h"
#include "output/json_findings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvinax {

class RemoteFiles;
class ResultTree;
struct Settings;

class RunOutputs {
public:
    // say shows a message to the person (the run's own way, which keeps the state on disk first).
    RunOutputs(const Settings& settings, const LogHeader& logHeader, RemoteFiles* remote,
               std::function<void(const std::string&)> say);

    // Warehouse mode with a JSON file or a notification collects the findings as JSON Lines.
    void beginRun(const std::string& runStart);
    JsonFindings* json() { return m_json ? &*m_json : nullptr; }
    // The shown findings of a violator, in the report's order; each line's node and JSON index.
    std::vector<std::pair<const ResultNode*, std::size_t>> addJsonChanges(const ResultNode& computer,
                                                                          const Violation& violation);
    // The findings as JSON Lines, then written to the file when there is one; false when it could
    // not be written, the previous file then left as it was.
    bool writeJson(std::string& findingsJson);

    // A log that cannot be written is said; the run still ends as usual.
    void writeLog(const ResultTree& tree, bool always = false);
    // Said in a box and written to the log, whose block of the run is there already.
    void sayAndLog(const std::string& text);

private:
    std::string jsonPath() const;

    const Settings& m_settings;
    const LogHeader& m_logHeader;
    RemoteFiles* m_remote;
    std::function<void(const std::string&)> m_say;
    std::optional<JsonFindings> m_json;
};

}  // namespace corvinax
