#pragma once

#include <cstddef>

namespace corvinax::bench {

// corvinax-bench --history N: the everyday and the first run of N reports with the history on and
// off, side by side.
void historyRuns(std::size_t reports);

}  // namespace corvinax::bench
