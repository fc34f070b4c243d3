#pragma once

// corvinax --history-database STRING --init-history: makes the history's tables in a team's
// PostgreSQL database and prints the rights its two roles need.

#include <iosfwd>
#include <string>

namespace corvinax {

// Exit status: 0 when the tables are there (made now or before), 3 when the database cannot be
// reached, holds a newer schema or tables that are no history; what went wrong goes to err.
// The connection string arrives in code page 1251; the output leaves in UTF-8.
int initHistoryDatabase(const std::string& connectionString, std::ostream& out, std::ostream& err);

}  // namespace corvinax
