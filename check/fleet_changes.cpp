#include "check/fleet_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace corvinax {

std::vector<Rollout> findRollouts(const std::vector<FleetLine>& lines, const std::vector<std::string>& normals,
                                  const std::unordered_map<std::string, std::size_t>& recent, std::size_t minimum)
{
    std::vector<Rollout> rollouts;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> index(normals.size(), kNone);  // normal -> position in rollouts
    for (const FleetLine& line : lines) {
        std::size_t& at = index.at(line.normal);
        if (at == kNone) {
            at = rollouts.size();
            rollouts.push_back({line.normal, {}, 0});
        }
        std::vector<std::size_t>& computers = rollouts[at].computers;
        // A computer's lines come together, so that a repeat is nearly always the last one; the
        // rest are put right below.
        if (computers.empty() || computers.back() != line.computer)
            computers.push_back(line.computer);
    }
    std::erase_if(rollouts, [&](Rollout& rollout) {
        std::vector<std::size_t>& computers = rollout.computers;
        if (!std::is_sorted(computers.begin(), computers.end())) {
            std::sort(computers.begin(), computers.end());
            computers.erase(std::unique(computers.begin(), computers.end()), computers.end());
        }
        const auto earlier = recent.find(normals[rollout.normal]);
        rollout.total = computers.size() + (earlier == recent.end() ? 0 : earlier->second);
        return rollout.total < minimum || minimum == 0;
    });
    return rollouts;
}

// The additions are grouped by detail and kept in the order of their days: a fleet of 100,000
// computers has hundreds of thousands of sightings, and a removal looks only at the additions of
// its detail from the first one still free, so that each detail costs about its sightings once.
std::vector<Move> findMoves(const std::vector<PartSighting>& sightings, long days)
{
    struct Additions {
        std::vector<std::size_t> byDay;  // indices into sightings
        std::size_t firstFree = 0;       // before it, every addition is taken
    };
    std::unordered_map<std::string_view, Additions> additions;
    std::vector<std::size_t> removals;
    for (std::size_t i = 0; i < sightings.size(); ++i) {
        if (sightings[i].detail.empty())
            continue;
        if (sightings[i].removed)
            removals.push_back(i);
        else
            additions[sightings[i].detail].byDay.push_back(i);
    }
    for (auto& [detail, added] : additions) {
        std::stable_sort(added.byDay.begin(), added.byDay.end(),
                         [&](std::size_t a, std::size_t b) { return sightings[a].day < sightings[b].day; });
    }
    std::vector<Move> moves;
    std::vector<bool> taken(sightings.size(), false);
    for (const std::size_t r : removals) {
        const PartSighting& removed = sightings[r];
        const auto found = additions.find(removed.detail);
        if (found == additions.end())
            continue;
        Additions& added = found->second;
        while (added.firstFree < added.byDay.size() && taken[added.byDay[added.firstFree]])
            ++added.firstFree;
        const auto from =
            std::lower_bound(added.byDay.begin() + static_cast<std::ptrdiff_t>(added.firstFree), added.byDay.end(),
                             removed.day - days, [&](std::size_t a, long day) { return sightings[a].day < day; });
        for (auto k = static_cast<std::size_t>(from - added.byDay.begin()); k < added.byDay.size(); ++k) {
            const std::size_t a = added.byDay[k];
            const PartSighting& candidate = sightings[a];
            if (candidate.day > removed.day + days)
                break;
            if (taken[a] || candidate.computer == removed.computer)
                continue;
            taken[a] = true;
            moves.push_back({removed.computer, candidate.computer, std::string(removed.detail)});
            break;
        }
    }
    return moves;
}

}  // namespace corvinax
