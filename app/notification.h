#pragma once

// After a warehouse run: the administrator is told what the run found, by a command of theirs
// and by mail, and once a week the history's digest goes the same way. A notification that fails
// is said in the log and on standard error; it never changes what the run stored.

#include "app/silent_reports.h"
#include "check/check_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

class Clock;
class ResultTree;
struct Settings;

// What NotifyOn= lets through; every kind when it is empty.
struct NotifyKinds {
    bool violators = true;
    bool critical = true;
    bool silent = true;
    bool failures = true;
};
// "violators, critical" and the like (commas, semicolons or blanks, letter case aside); none when a
// word is no kind.
std::optional<NotifyKinds> parseNotifyOn(std::string_view text);

// What one run has to tell.
struct RunNews {
    std::size_t violators = 0;
    std::size_t critical = 0;
    std::vector<SilentReport> silent;
    std::vector<std::string> failures;  // code page 1251, one line each
    std::vector<std::string> unmet;     // planned work that did not happen
    int status = 0;                     // the run's exit status
    std::string logFile;
    std::string findingsJson;  // the run's findings, JSON Lines in UTF-8
    const ResultTree* tree = nullptr;
};

// The failures of a run, as lines for people, from its outcome.
std::vector<std::string> runFailures(const CheckRunner::Outcome& outcome, bool saved);

bool worthTelling(const RunNews& news, const NotifyKinds& kinds);
// "Corvinax: 3 нарушителей, 1 критических S.M.A.R.T., 0 молчащих, 0 ошибок" (code page 1251).
std::string newsSummary(const RunNews& news);
// The findings for the command's standard input: the run's JSON Lines, then one line per silent
// report and per failure (UTF-8).
std::string newsJson(const RunNews& news);
// The mail's text: the findings grouped by directory and computer (UTF-8).
std::string newsBody(const RunNews& news);

// How each delivery went, as lines for the log (code page 1251); ok is false when one failed.
struct Delivery {
    bool ok = true;
    std::vector<std::string> log;
};

struct NotifyPlaces {
    // The settings file the command and addresses come from: acted on only when nobody but its
    // owner (or root) could have written it. Empty: not checked.
    std::string settingsFile;
    std::string sendmail = "/usr/sbin/sendmail";
    std::chrono::milliseconds timeout{60'000};
};

// Starts the command and sends the mail the settings name, when the run has news for them.
Delivery notifyAfterRun(const Settings& settings, const RunNews& news, const NotifyPlaces& places = {});

// With NotifyDigest=weekly, the digest of the last seven days once a week (the history remembers
// when it last went; a digest that could not go is tried again by the next run).
Delivery sendDigestWhenDue(const Settings& settings, const Clock& clock, const NotifyPlaces& places = {});

}  // namespace corvinax
