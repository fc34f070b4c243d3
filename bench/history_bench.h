#pragma once

#include <cstddef>

namespace corvinax::bench {

// corvinax-bench --history [--pairs K] N: the everyday and the first run of N reports, and a
// scheduler's run with nothing to check, without and with the history, pair by pair.
void historyRuns(std::size_t reports, int pairs);

// corvinax-bench --history-postgres [--pairs K] N: the everyday and the first run of N reports with
// the history file against a PostgreSQL history (a server of the bench's own, on its socket and
// through a relay of 2.5 ms), pair by pair.
void postgresHistoryRuns(std::size_t reports, int pairs);

// corvinax-bench --history-search: two years of weekly runs over 10,000 computers (some two million
// change lines) written into a history, then a computer's timeline and fleet-wide searches timed,
// with the size of the file.
void historySearch();

}  // namespace corvinax::bench
