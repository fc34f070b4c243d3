#pragma once

// A whole history moved from one place to another (a desk's history file into a team's database,
// or back), in one transaction on the receiving side: rows keep their ids, so that a copy run
// again adds only what the source gained since, and a row the receiving side has already is left
// as it is. A receiving side that holds another history (a run or a computer of the same id that
// is not the same) is refused before anything is written.

#include <cstdint>
#include <string>
#include <vector>

namespace corvinax {

struct CopiedTable {
    std::string table;
    std::int64_t copied = 0;
    std::int64_t alreadyThere = 0;
};

// from and to: each a history file's path or a PostgreSQL connection string (in code page 1251).
// The source must exist; a receiving file is made, a receiving database gets the history's tables
// when it has none. Throws Error, leaving the receiving side as it was, when either cannot be
// opened or read, or the receiving side holds another history.
std::vector<CopiedTable> copyHistory(const std::string& from, const std::string& to);

}  // namespace corvinax
