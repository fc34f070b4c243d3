#pragma once

#include <cstddef>

namespace corvinax::bench {

// The first run of N reports with the fleet view (rollouts and moved parts) and without it, that
// many pairs of runs.
void fleetRuns(std::size_t reports, int pairs);

}  // namespace corvinax::bench
