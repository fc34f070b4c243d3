/*
 * Reads S.M.A.R.T. rules from key=value lines and judges single readings by them. fromSection
 * turns each line into an attribute number and a SmartRule, and collects the lines it cannot read
 * instead of stopping at them. find gives the rule pointer that judgeReading takes, null for an
 * attribute without a rule. Judging keeps no state: the previous reading comes in as an argument.
 */
#include "check/smart_rules.h"

#include "platform/text.h"
#include "profile/profile_lines.h"

#include <algorithm>
#include <charconv>

namespace corvinax {

namespace {

constexpr int kLastAttribute = 256;

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// The whole text must be the number: for "12a" from_chars stops at the "a" and the end check
// refuses it. Leading blanks, a plus sign and a value too large for Number are refused too.
template <typename Number> std::optional<Number> numberOf(std::string_view text)
{
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return number;
}

// Words add up in the same rule, and the later of two severity words wins.
bool applyWord(std::string_view word, SmartRule& rule)
{
    const std::string token = lowered(profile_lines::trimBlanks(word));
    if (token == "ignore")
        rule.ignore = true;
    else if (token == "increase")
        rule.onIncrease = true;
    else if (token == "nonzero")
        rule.onFirstNonZero = true;
    else if (token == "critical")
        rule.severity = SmartSeverity::Critical;
    else if (token == "warning")
        rule.severity = SmartSeverity::Warning;
    else if (token.starts_with("above:") && (rule.above = numberOf<long long>(profile_lines::trimBlanks(token.substr(6)))))
        return true;
    else
        return false;
    return true;
}

std::optional<SmartRule> ruleOf(std::string_view text)
{
    SmartRule rule;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the count is far too large and substr cuts it at the end of the
        // text. An empty piece is no known word, so "5=" and "5=warning," are both broken.
        if (!applyWord(text.substr(start, comma - start), rule))
            return std::nullopt;
        if (comma == std::string_view::npos)
            return rule;
        start = comma + 1;
    }
}

// "yyyy-MM-dd..." as "dd.MM.yyyy".
std::string dayOf(const std::string& at)
{
    if (at.size() < 10)
        return at;
    return at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(0, 4);
}

}  // namespace

SmartRules SmartRules::defaults()
{
    SmartRules rules;
    SmartRule sectors;
    sectors.onIncrease = sectors.onFirstNonZero = true;
    sectors.severity = SmartSeverity::Critical;
    for (int attribute : {5, 187, 196, 197, 198})
        rules.m_rules[attribute] = sectors;
    SmartRule timeouts;
    timeouts.onIncrease = true;
    timeouts.above = 100;
    timeouts.severity = SmartSeverity::Warning;
    rules.m_rules[188] = timeouts;
    SmartRule cable;
    cable.onIncrease = true;
    cable.severity = SmartSeverity::Warning;
    rules.m_rules[199] = cable;
    SmartRule temperature;
    temperature.above = 55;
    temperature.severity = SmartSeverity::Warning;
    rules.m_rules[194] = temperature;
    return rules;
}

SmartRules SmartRules::fromSection(const std::vector<std::pair<std::string, std::string>>& lines,
                                   const std::vector<std::string>& stray)
{
    // One key=value line, even a broken one, is enough to replace the defaults as a whole; the two
    // are not merged. Stray lines alone leave the defaults in force.
    if (lines.empty()) {
        SmartRules rules = defaults();
        rules.m_broken = stray;
        return rules;
    }
    SmartRules rules;
    rules.m_broken = stray;
    for (const auto& [key, value] : lines) {
        const std::optional<int> attribute = numberOf<int>(profile_lines::trimBlanks(key));
        const std::optional<SmartRule> rule = ruleOf(value);
        // Of two readable lines for the same attribute the later one wins.
        if (!attribute || *attribute < 0 || *attribute > kLastAttribute || !rule)
            rules.m_broken.push_back(key + "=" + value);
        else
            rules.m_rules[*attribute] = *rule;
    }
    return rules;
}

const SmartRule* SmartRules::find(int attribute) const
{
    const auto found = m_rules.find(attribute);
    return found == m_rules.end() ? nullptr : &found->second;
}

SmartVerdict judgeReading(const SmartRule* rule, long long value, const std::optional<SmartPrevious>& previous)
{
    SmartVerdict verdict;
    verdict.ignored = rule && rule->ignore;
    // Only a counter that fell was reset (a disk swapped, pending sectors rewritten): news, never an
    // alarm. A gauge such as a temperature just fell, and a limit judges every reading: 80 then 70
    // over 55 still warns.
    const bool counter = rule && (rule->onIncrease || rule->onFirstNonZero);
    if (previous && value < previous->value) {
        verdict.trend = " (было " + std::to_string(previous->value) +
                        (counter ? std::string(", сброшено)") : ", -" + std::to_string(previous->value - value) + ")");
    }
    if (previous && value > previous->value) {
        verdict.trend = " (было " + std::to_string(previous->value) + " на " + dayOf(previous->at) + ", +" +
                        std::to_string(value - previous->value) + ")";
    }
    // The trend is already set here, so an ignored reading still tells its change.
    if (!rule || rule->ignore)
        return verdict;
    // "nonzero" counts only without a previous reading, so 0 then 3 needs "increase" to alarm. The
    // limit is strict: with above:55, 55 stays quiet and 56 alarms.
    const bool alarmed = (rule->onIncrease && previous && value > previous->value) ||
                         (rule->onFirstNonZero && !previous && value > 0) || (rule->above && value > *rule->above);
    // A rule without a severity word, such as "5=increase", leaves the severity at None even when
    // it is met.
    if (alarmed)
        verdict.severity = rule->severity;
    return verdict;
}

}  // namespace corvinax
