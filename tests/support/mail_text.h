#pragma once

// Reading back a mail as a mail reader would: its headers unfolded, encoded words decoded.

#include <string>
#include <string_view>
#include <vector>

namespace corvinax::test {

std::string decodeBase64(std::string_view text);
// Whether the bytes are whole UTF-8 characters, none cut at either end.
bool wholeUtf8(std::string_view bytes);

struct Header {
    std::string name;
    std::string value;               // unfolded
    std::vector<std::string> lines;  // as written
};

struct ParsedMail {
    std::vector<Header> headers;
    std::string body;

    const Header* find(std::string_view name) const;
    std::string value(std::string_view name) const;
};

// A message with LF line ends: headers up to the first empty line, a line that begins with a blank
// continuing the header before it.
ParsedMail parseMail(const std::string& text);

// An unfolded header value: RFC 2047 encoded-words in UTF-8 and base64 decoded, the blanks
// between two of them dropped; other words kept as they are. Each encoded word must hold whole
// characters (wholeCharacters, when given, turns false when one does not).
std::string decodeHeader(const std::string& value, bool* wholeCharacters = nullptr);

}  // namespace corvinax::test
