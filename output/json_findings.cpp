/*
 * Collects findings as JSON objects in memory and writes them out one per line. Text comes in as
 * code page 1251 and is converted and escaped by appendJsonString, which every name and string
 * value passes through. Each object is kept open, without its last brace, so that extendLine can
 * still add a member to it by the index addChange returned. The braces are added in lines(), and
 * write replaces the target file with that text.
 */
#include "output/json_findings.h"

#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace corvinax {

// A JSON string of code page 1251 text.
void appendJsonString(std::string& json, std::string_view text)
{
    json += '"';
    for (const char c : cp1251ToUtf8(text)) {
        // As a signed char, the bytes of a Cyrillic letter would be negative and pass for control
        // characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    json += '"';
}

namespace {

void appendString(std::string& json, std::string_view text)
{
    appendJsonString(json, text);
}

void appendField(std::string& json, std::string_view name, std::string_view value)
{
    // A brace at the end means that this is the object's first member and needs no comma. The
    // string must not be empty, and a nested object works the same way.
    json += json.back() == '{' ? "" : ",";
    appendString(json, name);
    json += ':';
    appendString(json, value);
}

void appendNumber(std::string& json, std::string_view name, long long value)
{
    json += json.back() == '{' ? "" : ",";
    appendString(json, name);
    json += ':' + std::to_string(value);
}

void appendSmart(std::string& json, const SmartNote& smart)
{
    // The comma is fixed, so the object must already have a member, as it does in addChange.
    json += ",\"smart\":{";
    appendField(json, "disk", smart.disk);
    appendNumber(json, "attribute", smart.attribute);
    appendField(json, "name", smart.name);
    appendNumber(json, "value", smart.value);
    if (smart.previous) {
        appendNumber(json, "previous", *smart.previous);
        appendField(json, "previous_time", smart.previousTime);
        // Positive when the value has grown: 5 before and 8 now give 3. Without an earlier reading
        // all three members are left out.
        appendNumber(json, "delta", smart.value - *smart.previous);
    }
    if (!smart.severity.empty())
        appendField(json, "severity", smart.severity);
    json += '}';
}

}  // namespace

std::string isoTime(const LocalDateTime& moment)
{
    std::tm local{};
    local.tm_year = moment.year - 1900;
    local.tm_mon = moment.month - 1;
    local.tm_mday = moment.day;
    local.tm_hour = moment.hour;
    local.tm_min = moment.minute;
    local.tm_sec = moment.second;
    // Lets the C library decide whether summer time applies at that moment, which the offset
    // depends on.
    local.tm_isdst = -1;
    std::mktime(&local);  // fills in the offset of that moment
    // In minutes: 10800 seconds give 180, written as +03:00. The sign is written apart, because
    // for -210 both the quotient and the remainder would be negative; the result is -03:30.
    const long offset = local.tm_gmtoff / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", moment.year, moment.month,
                  moment.day, moment.hour, moment.minute, moment.second, offset < 0 ? '-' : '+',
                  (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
    return text;
}

std::size_t JsonFindings::addChange(const Source& source, std::string_view text, std::string_view mark,
                                    bool computerMarked, int picture, std::string_view kind, const SmartNote* smart,
                                    const Relation* relation)
{
    std::string json = "{";
    appendField(json, "time", m_time);
    appendField(json, "kind", kind);
    appendField(json, "directory", source.directory);
    appendField(json, "file", source.file);
    appendField(json, "computer", source.computer);
    appendField(json, "user", source.user);
    appendField(json, "mac", source.mac);
    // The part before the first "=", so "Disk=ABC" has the key "Disk". A text without "=" is its
    // own key, since substr then takes everything.
    appendField(json, "key", text.substr(0, text.find('=')));
    appendField(json, "text", text);
    appendField(json, "mark", mark);
    // Written directly, because appendField would turn the boolean into a quoted string.
    json += computerMarked ? ",\"computer_marked\":true" : ",\"computer_marked\":false";
    appendField(json, "picture", imageName(picture));
    if (smart)
        appendSmart(json, *smart);
    if (relation)
        appendField(json, relation->name, relation->text);
    m_objects.push_back(std::move(json));
    // Stays valid, as objects are only ever added at the end; those of addLine take up numbers as
    // well.
    return m_objects.size() - 1;
}

void JsonFindings::extendLine(std::size_t index, std::string_view name, std::string_view json)
{
    // An index that does not exist throws std::out_of_range instead of touching another line.
    std::string& object = m_objects.at(index);
    object += ',';
    appendString(object, name);
    object += ':';
    // Goes in unescaped, so text has to be made a JSON string first, for example with
    // appendJsonString. A line break in it would split the object over two lines.
    object += json;
}

std::string JsonFindings::lines() const
{
    std::string all;
    // The brace goes to the output only, so the objects can still be extended after a call.
    // Without findings the result is empty.
    for (const std::string& object : m_objects)
        all.append(object).append("}\n");
    return all;
}

void JsonFindings::addLine(std::string_view kind, std::string_view directory, std::string_view text)
{
    std::string json = "{";
    appendField(json, "time", m_time);
    appendField(json, "kind", kind);
    appendField(json, "directory", directory);
    appendField(json, "text", text);
    m_objects.push_back(std::move(json));
}

void JsonFindings::write(const std::string& path, RemoteFiles* remote) const
{
    if (!replaceFileAtomically(path, lines(), remote))
        throw Error("Ошибка записи " + path + " (" + std::strerror(errno) + ")");
}

}  // namespace corvinax
