#pragma once

#include <cstddef>
#include <vector>

namespace corvinax::bench {

// corvinax-bench --smb N ...: networks of N reports on a share of a Samba server of this machine
// (the tests' server: needs root, smbd and smbclient), read as UNC check directories straight and
// through a relay that makes the round trip about 2.5 ms. On each link: where the time goes, then
// `runs` pairs of smbclient fetching the same files and the scheduler's run (warehouse mode, share
// readers), one after the other, with the median of their ratios.
int smbBench(const std::vector<std::size_t>& sizes, int runs);

}  // namespace corvinax::bench
