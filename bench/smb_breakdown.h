#pragma once

#include "network_generator.h"

#include <string>

namespace corvinax::bench {

// Where the time of reading a share goes, on one link: setting up a connection, listing the
// directories, one report's requests (read to the end, and read with the size the listing gave),
// and share readers started with their first report each; in milliseconds and in round trips.
void printBreakdown(const GeneratedNetwork& network, int port, const std::string& uncRoot, double roundTripMs);

// \\127.0.0.1\cfg\<folder>\reports\deptD\name for the local root/reports/deptD/name.
std::string uncOf(const std::string& path, const std::string& localRoot, const std::string& uncRoot);

}  // namespace corvinax::bench
