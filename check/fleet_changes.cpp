#include "check/fleet_changes.h"

#include "platform/string_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace corvinax {

std::vector<Rollout> findRollouts(const std::vector<FleetLine>& lines, const std::vector<std::string_view>& normals,
                                  const std::unordered_map<std::string, std::size_t>& recent, std::size_t minimum)
{
    if (minimum == 0)
        return {};
    // A run notes its computers one after another, so that a normalised line's computers are
    // counted once by comparing with the last one counted; lines in another order are put in it.
    const auto byComputerIndex = [](const FleetLine& a, const FleetLine& b) { return a.computer < b.computer; };
    std::vector<FleetLine> sorted;
    if (!std::is_sorted(lines.begin(), lines.end(), byComputerIndex)) {
        sorted = lines;
        std::stable_sort(sorted.begin(), sorted.end(), byComputerIndex);
    }
    const std::vector<FleetLine>& byComputer = sorted.empty() ? lines : sorted;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> computers(normals.size(), 0);
    std::vector<std::size_t> last(normals.size(), kNone);  // the last computer counted
    for (const FleetLine& line : byComputer) {
        if (last.at(line.normal) != line.computer) {
            last[line.normal] = line.computer;
            ++computers[line.normal];
        }
    }
    // Most normalised lines are on a few computers: only a rollout gets its list.
    std::vector<Rollout> rollouts;
    std::vector<std::size_t> position(normals.size(), kNone);  // in rollouts
    for (const FleetLine& line : lines) {
        std::size_t& at = position[line.normal];
        if (at != kNone || computers[line.normal] == 0)
            continue;
        const std::size_t inRun = std::exchange(computers[line.normal], 0);  // 0: judged
        std::size_t total = inRun;
        if (!recent.empty()) {
            const auto earlier = recent.find(std::string(normals[line.normal]));
            total += earlier == recent.end() ? 0 : earlier->second;
        }
        if (total < minimum)
            continue;
        at = rollouts.size();
        rollouts.push_back({line.normal, {}, total});
        rollouts.back().computers.reserve(inRun);
    }
    for (const FleetLine& line : byComputer) {
        if (const std::size_t at = position[line.normal]; at != kNone) {
            std::vector<std::size_t>& listed = rollouts[at].computers;
            if (listed.empty() || listed.back() != line.computer)
                listed.push_back(line.computer);
        }
    }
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
    StringIndex details;
    std::vector<Additions> additions;  // by detail's number
    std::vector<std::size_t> removals;
    for (std::size_t i = 0; i < sightings.size(); ++i) {
        if (sightings[i].detail.empty())
            continue;
        if (sightings[i].removed) {
            removals.push_back(i);
            continue;
        }
        const auto [number, added] = details.intern(sightings[i].detail, [](std::string_view kept) { return kept; });
        if (added)
            additions.emplace_back();
        additions[number].byDay.push_back(i);
    }
    for (Additions& added : additions) {
        std::stable_sort(added.byDay.begin(), added.byDay.end(),
                         [&](std::size_t a, std::size_t b) { return sightings[a].day < sightings[b].day; });
    }
    std::vector<Move> moves;
    std::vector<bool> taken(sightings.size(), false);
    for (const std::size_t r : removals) {
        const PartSighting& removed = sightings[r];
        const std::uint32_t number = details.find(removed.detail);
        if (number == StringIndex::kAbsent)
            continue;
        Additions& added = additions[number];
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
