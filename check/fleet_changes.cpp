#include "check/fleet_changes.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace corvinax {

std::vector<Rollout> findRollouts(const std::vector<FleetLine>& lines,
                                  const std::unordered_map<std::string, std::size_t>& recent, std::size_t minimum)
{
    std::vector<Rollout> rollouts;
    std::unordered_map<std::string, std::size_t> index;  // normal -> position in rollouts
    std::unordered_set<std::string> seen;                // normal and computer, counted once
    for (const FleetLine& line : lines) {
        auto [at, added] = index.try_emplace(line.normal, rollouts.size());
        if (added)
            rollouts.push_back({line.normal, {}, 0});
        if (!seen.insert(line.normal + '\0' + std::to_string(line.computer)).second)
            continue;
        rollouts[at->second].computers.push_back(line.computer);
    }
    std::erase_if(rollouts, [&](Rollout& rollout) {
        const auto earlier = recent.find(rollout.normal);
        rollout.total = rollout.computers.size() + (earlier == recent.end() ? 0 : earlier->second);
        return rollout.total < minimum || minimum == 0;
    });
    return rollouts;
}

std::vector<Move> findMoves(const std::vector<PartSighting>& sightings, long days)
{
    std::vector<Move> moves;
    std::vector<bool> used(sightings.size(), false);
    for (std::size_t r = 0; r < sightings.size(); ++r) {
        const PartSighting& removed = sightings[r];
        if (!removed.removed || removed.detail.empty())
            continue;
        std::size_t best = sightings.size();
        for (std::size_t a = 0; a < sightings.size(); ++a) {
            const PartSighting& added = sightings[a];
            if (used[a] || added.removed || added.computer == removed.computer || added.detail != removed.detail ||
                std::abs(added.day - removed.day) > days)
                continue;
            if (best == sightings.size() || added.day < sightings[best].day)
                best = a;
        }
        if (best == sightings.size())
            continue;
        used[r] = used[best] = true;
        moves.push_back({removed.computer, sightings[best].computer, removed.detail});
    }
    return moves;
}

}  // namespace corvinax
