#pragma once

// corvinax --history-copy FROM TO: a whole history moved between a history file and a team's
// PostgreSQL database (or two of either), with the counts of what was copied.

#include <iosfwd>
#include <string>

namespace corvinax {

// Exit status: 0 when everything was copied (or was there already), 3 when either side cannot be
// opened or read, or the receiving side holds another history; nothing is written then. The
// places arrive in code page 1251; the counts leave in UTF-8, a tab-separated line a table (table,
// rows copied, rows that were there already).
int copyHistoryCommand(const std::string& from, const std::string& to, std::ostream& out, std::ostream& err);

}  // namespace corvinax
