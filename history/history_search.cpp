/*
 * Brings what a person typed to the form the history is compared in. Search words become a prefix
 * query for the full-text index, and names and MAC addresses are normalized on both sides before a
 * computer's row is matched. The functions keep no state and read no file.
 */
#include "history/history_search.h"

#include "platform/date_text.h"
#include "platform/native_text.h"
#include "platform/text.h"

#include <algorithm>

namespace corvinax {

std::string normalMac(std::string mac)
{
    for (char& c : mac) {
        if (c == ':')
            c = '-';
        else if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return mac;
}

// A letter or a digit in code page 1251, as the index's tokenizer takes one: a word of brackets,
// stars or dashes alone is no word to it.
bool searchableCharacter(unsigned char c)
{
    // From 0xC0 up lie the Cyrillic letters; Ё (0xA8) and ё (0xB8) stand apart from them.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 || c == 0xA8 ||
           c == 0xB8;
}

std::string fullTextQuery(const std::string& words)
{
    std::string query;
    std::size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && (words[i] == ' ' || words[i] == '\t'))
            ++i;
        std::size_t end = i;
        while (end < words.size() && words[end] != ' ' && words[end] != '\t')
            ++end;
        if (end == i)
            break;
        const std::string word = words.substr(i, end - i);
        i = end;
        if (std::none_of(word.begin(), word.end(), [](char c) { return searchableCharacter(static_cast<unsigned char>(c)); }))
            continue;
        if (!query.empty())
            query += ' ';
        query += '"';
        // A quote inside a word is doubled, or it would end the phrase early: a"b becomes "a""b"*.
        // Phrases separated by spaces must all be found.
        for (const char c : cp1251ToUtf8(word)) {
            query += c;
            if (c == '"')
                query += '"';
        }
        query += "\"*";
    }
    return query;
}

namespace {

std::string withoutIniSuffix(const std::string& name)
{
    // A name that is nothing but ".ini" is kept whole.
    return name.size() > 4 && foldCase(name.substr(name.size() - 4)) == ".ini" ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

bool isComputerNamed(const HistoryComputerRow& row, const std::string& name, const std::string& mac)
{
    const std::string folded = foldCase(withoutIniSuffix(name));
    const bool nameMatches = name.empty() || foldCase(row.computerName) == folded ||
                             foldCase(withoutIniSuffix(row.listedName)) == folded;
    return nameMatches && (mac.empty() || normalMac(row.mac) == normalMac(mac));
}

}  // namespace corvinax
