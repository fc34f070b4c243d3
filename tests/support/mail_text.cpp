/*
 * Takes a mail's text apart so that tests can look at what a reader would see. parseMail splits it
 * into headers and body and joins folded lines, and ParsedMail looks headers up by name.
 * decodeHeader then turns an unfolded value into plain text, using decodeBase64 for the encoded
 * words and wholeUtf8 to see that none of them splits a character.
 */
#include "support/mail_text.h"

#include <algorithm>

namespace corvinax::test {

// Gathers 6 bits from each character and gives out a byte as soon as 8 are there. "TWE=" has the
// digits 19, 22 and 4, which make the bytes 77 and 97, "Ma"; the 2 bits left over are dropped.
// Characters outside the alphabet, such as line breaks and the padding, are skipped.
std::string decodeBase64(std::string_view text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string::npos)
            continue;
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(value >> bits & 0xFF);
        }
    }
    return bytes;
}

// Whether the bytes are whole UTF-8 characters, none cut at either end.
bool wholeUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The first byte tells the length: 0xD0 gives 2. Bytes from 0x80 to 0xBF only continue a
        // character and give 0, so text cut at its start fails here, and text cut at its end fails
        // by the size.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// Gives the first header of exactly this name, upper and lower case being different. The pointer
// holds only while headers is unchanged.
const Header* ParsedMail::find(std::string_view name) const
{
    for (const Header& header : headers) {
        if (header.name == name)
            return &header;
    }
    return nullptr;
}

std::string ParsedMail::value(std::string_view name) const
{
    const Header* header = find(name);
    return header ? header->value : "<missing " + std::string(name) + ">";
}

// A message with LF line ends: headers up to the first empty line, a line that begins with a blank
// continuing the header before it.
ParsedMail parseMail(const std::string& text)
{
    ParsedMail mail;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.empty())
            break;
        if ((line[0] == ' ' || line[0] == '\t') && !mail.headers.empty()) {
            // The leading blank stays in the value: unfolding takes away the line break alone.
            mail.headers.back().value += line;
            mail.headers.back().lines.push_back(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        Header header;
        header.name = line.substr(0, colon);
        // A line without a colon becomes a header with the whole line as its name and no value.
        header.value = colon == std::string::npos ? "" : line.substr(colon + 1);
        header.value.erase(0, std::min(header.value.find_first_not_of(' '), header.value.size()));
        header.lines.push_back(line);
        mail.headers.push_back(header);
    }
    mail.body = text.substr(at);
    return mail;
}

// An unfolded header value: RFC 2047 encoded-words in UTF-8 and base64 decoded, the blanks
// between two of them dropped; other words kept as they are. Each encoded word must hold whole
// characters.
std::string decodeHeader(const std::string& value, bool* wholeCharacters)
{
    std::string text;
    bool lastEncoded = false;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t start = value.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(value.find_first_of(" \t", start), value.size());
        const std::string word = value.substr(start, end - start);
        // Prefix and suffix take 10 and 2 characters. "=?UTF-8?B?=" passes both tests with 11, as
        // they share a question mark, and would make the size below wrap around.
        const bool encoded = word.starts_with("=?UTF-8?B?") && word.ends_with("?=") && word.size() >= 12;
        if (encoded) {
            const std::string bytes = decodeBase64(std::string_view(word).substr(10, word.size() - 12));
            // Only ever set to false, so the caller has to start it as true.
            if (wholeCharacters && !wholeUtf8(bytes))
                *wholeCharacters = false;
            // Two encoded words for A and B between plain ones, "x A B y", give "x AB y". Any
            // other gap, however wide, becomes one space.
            text += (lastEncoded || text.empty() ? "" : " ") + bytes;
        } else {
            text += (text.empty() ? "" : " ") + word;
        }
        lastEncoded = encoded;
        at = end;
    }
    return text;
}

}  // namespace corvinax::test
