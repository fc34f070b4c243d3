/*
 * Replaces the attribute number in a S.M.A.R.T. line with its dictionary entry, supplies the rules
 * for judging such readings, and takes a reading apart into disk, attribute and value. The
 * dictionary is read on first need by decode or rules; while its file is missing, m_entries stays
 * unset, so each later call looks again, lines come back unchanged and the default rules apply.
 * The parsing in smartValueOf needs none of this state.
 */
#include "check/smart_decoder.h"

#include "platform/file_operations.h"
#include "profile/profile_file.h"

#include <algorithm>

namespace corvinax {

namespace {

constexpr std::size_t kMaxTail = 255;

// "SMART" in any mix of Latin capitals and small letters. A character is a given capital letter or
// its small form exactly when it equals the capital with the bit that tells the two apart cleared.
bool containsSmart(std::string_view line)
{
    constexpr std::string_view kSmart = "SMART";
    constexpr char kCaseBit = 0x20;
    for (std::size_t i = 0; i + kSmart.size() <= line.size(); ++i) {
        std::size_t n = 0;
        while (n < kSmart.size() && (line[i + n] & ~kCaseBit) == kSmart[n])
            ++n;
        if (n == kSmart.size())
            return true;
    }
    return false;
}

// The entry that a number in its shortest decimal form names: entries begin with "[n] " in order.
std::optional<std::size_t> entryOfNumber(std::string_view number, std::size_t count)
{
    std::size_t value = 0;
    // A leading zero is refused, so "05" names nothing while "0" and "5" do, and three digits at
    // most keep the sum small.
    if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0'))
        return std::nullopt;
    for (char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value < count ? std::optional<std::size_t>(value) : std::nullopt;
}

}  // namespace

// Here the word must be in capitals, unlike in decodeWith. "Disk 1 SMART <194> 36" gives disk
// "Disk 1", attribute 194 and value 36; a text that does not fit this form gives nothing.
std::optional<SmartValue> smartValueOf(std::string_view text)
{
    const std::size_t smart = text.find("SMART");
    if (smart == std::string_view::npos)
        return std::nullopt;
    const std::size_t open = text.find('<', smart);
    const std::size_t close = open == std::string_view::npos ? open : text.find('>', open);
    // A missing '<' has already become a missing '>'. One to three characters may stand between
    // them: "<194>" has its brackets 4 apart.
    if (close == std::string_view::npos || close == open + 1 || close - open > 4)
        return std::nullopt;
    SmartValue reading;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        reading.attribute = reading.attribute * 10 + (text[i] - '0');
    }
    const std::size_t digits = text.find_first_of("0123456789", close + 1);
    if (digits == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = std::min(text.find_first_not_of("0123456789", digits), text.size());
    // Nineteen digits can pass the largest signed 64-bit number, eighteen cannot.
    if (end - digits > 18)
        return std::nullopt;
    for (std::size_t i = digits; i < end; ++i)
        reading.value = reading.value * 10 + (text[i] - '0');
    std::string_view disk = text.substr(0, smart);
    while (!disk.empty() && (disk.back() == ' ' || disk.back() == '\t'))
        disk.remove_suffix(1);
    while (!disk.empty() && (disk.front() == ' ' || disk.front() == '\t'))
        disk.remove_prefix(1);
    reading.disk = std::string(disk);
    return reading;
}

SmartDecoder::SmartDecoder(std::function<std::string()> dictionaryPath, RemoteFiles* remote)
    : m_dictionaryPath(std::move(dictionaryPath)), m_remote(remote)
{
}

void SmartDecoder::load()
{
    const std::string path = m_dictionaryPath();
    if (!isRegularFile(path, m_remote))
        return;
    ProfileFile dictionary(path, m_remote);
    m_language = dictionary.readString("Main", "ParamName", m_language);
    // The <V>, <W>, <T> and <R> keys belong to the format but play no part in decoding.
    const std::string unknown = dictionary.readString(m_language, "unknown", "unknown");
    std::vector<std::string> entries;
    entries.reserve(kAttributeCount);
    for (int n = 0; n < kAttributeCount; ++n) {
        const std::string number = std::to_string(n);
        // An attribute without a key gets the unknown text, so no position is skipped and entry n
        // is the one for number n, as decodeWith's indexing needs.
        entries.push_back("[" + number + "] " + dictionary.readString(m_language, number, unknown));
    }
    // Set only when complete, as a set m_entries means that the dictionary has been read.
    m_entries = std::move(entries);
    // Lines beginning with ';' explain the rules to the person who edits them.
    std::vector<std::pair<std::string, std::string>> rules;
    for (const std::string& key : dictionary.readKeyNames("Rules")) {
        if (!key.starts_with(';'))
            rules.emplace_back(key, dictionary.readString("Rules", key, ""));
    }
    m_rules = SmartRules::fromSection(rules, dictionary.readStrayLines("Rules"));
}

const SmartRules& SmartDecoder::rules()
{
    if (!m_entries)
        load();
    // Defaults stand in only until a dictionary is found; a later load replaces them.
    if (!m_rules)
        m_rules = SmartRules::defaults();
    return *m_rules;
}

std::vector<std::string> SmartDecoder::brokenRulesNotSaid()
{
    const std::vector<std::string>& broken = rules().broken();
    // The same list twice running is returned once; a changed list is returned whole, including
    // rules already said.
    if (broken == m_brokenSaid)
        return {};
    m_brokenSaid = broken;
    return broken;
}

std::string SmartDecoder::decode(std::string_view line)
{
    if (!m_entries)
        load();
    if (!m_entries)
        return std::string(line);
    return decodeWith(line);
}

std::string SmartDecoder::decodeWith(std::string_view line) const
{
    if (!containsSmart(line))
        return std::string(line);
    const std::size_t open = line.find('<');
    const std::size_t close = line.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || open + 1 >= close)
        return std::string(line);
    const std::string_view inside = line.substr(open + 1, close - open - 1);
    auto decoded = [&](const std::string& entry) {
        // Both brackets go: with the entry "[5] Name", "SMART <5> 10" becomes "SMART [5] Name 10".
        // The text after '>' is cut at 255 characters.
        return std::string(line.substr(0, open)) + entry + std::string(line.substr(close + 1, kMaxTail));
    };
    // A plain number can only begin its own entry; anything else is looked for entry by entry.
    if (const auto index = entryOfNumber(inside, m_entries->size()))
        return decoded((*m_entries)[*index]);
    // A number out of range or with a leading zero ends here: no entry begins with such a number,
    // so a search could not find one.
    if (std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::string(line);
    const std::string key = "[" + std::string(inside) + "] ";
    for (const std::string& entry : *m_entries) {
        if (entry.starts_with(key))
            return decoded(entry);
    }
    return std::string(line);
}

}  // namespace corvinax
