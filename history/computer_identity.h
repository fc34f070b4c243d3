#pragma once

// Whether a report's computer is one the history has never seen, or one it knows under another
// name: what the administrator asks first of an unfamiliar line in the results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvinax {

// A short print of a few texts, so that a run can hold what the history knows of every report in
// a few bytes each and ask the file only about the reports that differ.
std::int64_t fingerprint(std::initializer_list<std::string_view> texts);

std::int64_t reportPrint(std::string_view directory, std::string_view listedName);
std::int64_t seenPrint(std::string_view computerName, std::string_view mac, std::string_view user);

struct KnownReport {
    std::int64_t id = 0;
    std::int64_t seen = 0;  // seenPrint of what the report said last
};

// The prints of every report the history knows, in one flat table read once at a run's start: a
// look-up costs one probe into a slot array the table owns, where the report's print and what is
// known of it lie side by side, not a node of its own per report nor a search through a hundred
// thousand prints.
class KnownReports {
public:
    // A row of id 0 names no computer and is not kept; of two rows with one print, the first is.
    void add(std::int64_t report, KnownReport known);
    // The report of that reportPrint; null when the history has never seen it.
    const KnownReport* find(std::int64_t report) const;
    std::size_t size() const { return m_size; }

private:
    struct Slot {
        std::int64_t report = 0;
        KnownReport known;  // id 0: an empty slot
    };
    std::size_t slotOf(std::int64_t report) const;
    void grow();

    std::vector<Slot> m_slots;  // a power of two, at most half full
    std::size_t m_size = 0;
};

// What the history knew of the computers before a run began.
struct KnownComputers {
    // A history without a run knows nobody yet, and calls nobody new.
    bool anyRun = false;
    KnownReports byReport;                          // by reportPrint
    std::unordered_set<std::string> acknowledged;  // by acknowledgementKey
};

// What the history says of one report that it does not know exactly as it is now.
struct IdentityFacts {
    bool anyRun = false;
    std::optional<std::string> reportName;  // the computer name the report had, when it is known
    std::optional<std::string> macName;     // the name last seen with the report's MAC address
    // The reports (directory as listed, name) that said macName with that MAC address.
    std::vector<std::pair<std::string, std::string>> macReports;
    // The run still sees a computer called macName (its report read, or still in its directory):
    // two computers with one MAC address (a cloned machine, a planted report) are two computers,
    // and a rename needs the old name gone.
    bool macNameStillHere = false;
};

// "Новый компьютер (впервые)", "Компьютер переименован: OLD -> NEW", or empty when the history
// knows the computer as it is. Computer names compare as Windows compares them, letter case aside.
std::string identityChange(const IdentityFacts& facts, const std::string& computerName);

}  // namespace corvinax
