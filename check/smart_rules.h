#pragma once

// What a S.M.A.R.T. reading means for its disk: kept in the dictionary file's [Rules] section, one
// key per attribute ("5=nonzero,increase,critical", "194=above:55,warning", "9=ignore"), judged
// against the disk's previous reading. A counter that went down (a disk swapped in the same slot,
// pending sectors rewritten) is news, never an alarm.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinax {

enum class SmartSeverity { None, Warning, Critical };

struct SmartRule {
    bool ignore = false;             // kept out of the violators, still remembered
    bool onIncrease = false;         // "increase": the value grew since the previous reading
    bool onFirstNonZero = false;     // "nonzero": the first reading of the disk is above zero
    std::optional<long long> above;  // "above:N": the value is over N
    SmartSeverity severity = SmartSeverity::None;
};

class SmartRules {
public:
    // Critical on any growth (and a first reading above zero) of reallocated, uncorrectable,
    // reallocation-event, pending and offline-uncorrectable sectors; a warning for command
    // timeouts over 100 or growing, cable errors growing, a temperature over 55.
    static SmartRules defaults();
    // The section's key=value lines; a missing (empty) section gives the defaults. A line that is
    // no rule is kept in broken() and skipped.
    // Stray lines of the section (no "=") are broken too.
    static SmartRules fromSection(const std::vector<std::pair<std::string, std::string>>& lines,
                                  const std::vector<std::string>& stray = {});

    const SmartRule* find(int attribute) const;
    const std::vector<std::string>& broken() const { return m_broken; }

private:
    std::map<int, SmartRule> m_rules;
    std::vector<std::string> m_broken;
};

// The disk's reading before this one; `at` is sortable ("yyyy-MM-dd hh:mm:ss").
struct SmartPrevious {
    long long value = 0;
    std::string at;
};

struct SmartVerdict {
    SmartSeverity severity = SmartSeverity::None;
    bool ignored = false;
    std::string trend;  // " (было 8 на 01.12.2026, +4)", " (было 40, сброшено)" or empty
};

SmartVerdict judgeReading(const SmartRule* rule, long long value, const std::optional<SmartPrevious>& previous);

}  // namespace corvinax
