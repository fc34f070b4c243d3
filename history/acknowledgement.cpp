/*
 * Builds the keys that match report lines to kept acceptances; both sides must go through
 * acknowledgementKey.
 */
#include "history/acknowledgement.h"

#include "platform/text.h"

namespace corvinax {

std::string_view lineKindOf(std::string_view text)
{
    const std::size_t separator = text.find(" : ");
    // The result points into the caller's text, which must outlive it.
    return separator == std::string_view::npos ? text : text.substr(0, separator);
}

std::string acknowledgementKey(std::string_view directory, std::string_view listedName, std::string_view timeKey,
                               std::string_view text)
{
    std::string key;
    key.reserve(directory.size() + listedName.size() + timeKey.size() + text.size() + 3);
    // The closing NUL keeps "ab" + "c" apart from "a" + "bc".
    key.append(directory).push_back('\0');
    key.append(foldCase(listedName)).push_back('\0');
    key.append(timeKey).push_back('\0');
    key.append(text);
    return key;
}

std::unordered_set<std::string> acknowledgementKeys(const std::vector<Acknowledgement>& accepted)
{
    std::unordered_set<std::string> keys;
    // An acceptance without a time key keeps an empty field there, so only a look-up with an empty
    // timeKey finds it.
    for (const Acknowledgement& line : accepted)
        keys.insert(acknowledgementKey(line.directory, line.listedName, line.timeKey, line.text));
    return keys;
}

}  // namespace corvinax
