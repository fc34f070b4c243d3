#pragma once

#include <string>

namespace corvinax::bench {

// An empty table of the warehouse program's layout, for runs that export into one.
void createWarehouseTable(const std::string& path);

}  // namespace corvinax::bench
