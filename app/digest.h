#pragma once

// corvinax --digest DAYS: what the history says of the last days, per check directory, for the
// administrator's week at a glance and for the weekly notification.

#include "history/history_store.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace corvinax {

class Clock;

// The history's digest of the days before now (today included); throws Error when the history
// cannot be read.
// A part removed counts as missing when no computer added it within moveDays.
std::vector<DirectoryDigest> readDigest(const std::string& historyFile, int days, const Clock& clock, int moveDays = 7);

// One block per directory, in Russian (code page 1251), for people.
std::string digestText(const std::vector<DirectoryDigest>& digest, int days);
// One JSON object per directory per line (UTF-8), for scripts.
std::string digestJson(const std::vector<DirectoryDigest>& digest, int days);

// Exit status: 0 when the digest was written, 1 without a history, 3 when it cannot be read or
// written out; what went wrong goes to err.
int printDigest(const std::string& historyFile, int days, bool json, const Clock& clock, std::ostream& out,
                std::ostream& err, int moveDays = 7);

}  // namespace corvinax
