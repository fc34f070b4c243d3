#pragma once

// Changes seen across the fleet rather than on one computer: the same change on many computers
// (a rollout), and a part that left one computer and turned up on another (a move).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvinax {

// A shown finding line of the run, by its computer (an index of the caller's) and its normalised
// text (normalisedChange) as an index into the caller's list of them, each normalised text once.
struct FleetLine {
    std::uint32_t computer = 0;
    std::uint32_t normal = 0;
};

struct Rollout {
    std::size_t normal = 0;  // of the caller's list
    std::vector<std::size_t> computers;  // the run's computers with the line, in the order of their indices
    std::size_t total = 0;               // with the other computers the history saw it on lately
};

// The lines found on at least `minimum` computers, the run's and (earlier) the history's counted
// together; recent gives, per normalised line, how many other computers had it within the days
// that count. In the order of their first line in the run.
std::vector<Rollout> findRollouts(const std::vector<FleetLine>& lines, const std::vector<std::string_view>& normals,
                                  const std::unordered_map<std::string, std::size_t>& recent, std::size_t minimum);

// A part removed from or added to a computer: its detail (the text after " : ", normalised; the
// caller keeps it) and the day, as a day number.
struct PartSighting {
    std::uint32_t computer = 0;
    std::string_view detail;
    std::int32_t day = 0;
    bool removed = false;
};

struct Move {
    std::size_t from = 0;  // the computer the part was removed from
    std::size_t to = 0;    // the one it was added to
    std::string detail;
};

// Each removal paired with the first addition of the same detail on another computer no more than
// `days` days apart; a sighting is in one move at most.
std::vector<Move> findMoves(const std::vector<PartSighting>& sightings, long days);

}  // namespace corvinax
