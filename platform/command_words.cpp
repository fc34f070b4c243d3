#include "platform/command_words.h"

namespace corvinax {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The characters a backslash within double quotes escapes; before any other it stays itself.
bool escapableInDoubleQuotes(char c)
{
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> splitCommandWords(std::string_view command)
{
    std::vector<std::string> words;
    std::string word;
    // Quotes alone make a word, even an empty one: whether a word was begun is kept apart from
    // what it holds.
    bool inWord = false;
    std::size_t i = 0;
    const std::size_t size = command.size();
    while (i < size) {
        const char c = command[i];
        if (isBlank(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            ++i;
        } else if (c == '\\') {
            if (i + 1 == size)
                return std::nullopt;
            // A backslash before a newline joins two lines; it begins no word by itself.
            if (command[i + 1] != '\n') {
                word += command[i + 1];
                inWord = true;
            }
            i += 2;
        } else if (c == '\'') {
            const std::size_t close = command.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            word.append(command.substr(i + 1, close - i - 1));
            inWord = true;
            i = close + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < size) {
                const char d = command[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < size && escapableInDoubleQuotes(command[i + 1])) {
                    if (command[i + 1] != '\n')
                        word += command[i + 1];
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed)
                return std::nullopt;
            inWord = true;
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

}  // namespace corvinax
