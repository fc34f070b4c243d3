#pragma once

// Turns the bracketed S.M.A.R.T. attribute number of a change line into the attribute's name from
// the dictionary file.

#include "check/smart_rules.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

class RemoteFiles;

// What a S.M.A.R.T. line of a report says: the disk (the text before "SMART"), the attribute
// (the bracketed number) and its value (the first decimal number after the bracket).
struct SmartValue {
    std::string disk;
    int attribute = 0;
    long long value = 0;
};
// The reading of a change line's text ("Disk 0 SMART <5> : 12"); none for a line that is no
// S.M.A.R.T. line or has no value.
std::optional<SmartValue> smartValueOf(std::string_view text);

class SmartDecoder {
public:
    static constexpr int kAttributeCount = 257;  // 0 to 256

    // dictionaryPath is asked at each load, so that a changed setting counts from the next run; a
    // dictionary on a share is read through remote.
    SmartDecoder(std::function<std::string()> dictionaryPath, RemoteFiles* remote);

    // The line with its first bracketed number replaced by the dictionary entry, or unchanged.
    std::string decode(std::string_view line);
    // Forgets the dictionary: the next decode loads it afresh, so that a changed file counts from
    // the next run on.
    void release()
    {
        m_entries.reset();
        m_rules.reset();
    }

    // The dictionary's [Rules] (the defaults without a dictionary or without the section).
    const SmartRules& rules();
    // The rule lines of the dictionary that could not be read, the first time they are found (a
    // dictionary mended and broken again is said again); empty otherwise.
    std::vector<std::string> brokenRulesNotSaid();

    const std::string& languageName() const { return m_language; }
    bool loaded() const { return m_entries.has_value(); }

private:
    void load();
    std::string decodeWith(std::string_view line) const;

    std::function<std::string()> m_dictionaryPath;
    RemoteFiles* m_remote;
    std::string m_language = "ENG";
    std::optional<std::vector<std::string>> m_entries;
    std::optional<SmartRules> m_rules;
    std::vector<std::string> m_brokenSaid;
};

}  // namespace corvinax
