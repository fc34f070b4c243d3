#include "app/notify_log.h"

#include "platform/native_text.h"

namespace corvinax {

namespace {

// A child's line in the log is a hint, not a dump: a command that writes a line of hundreds of
// megabytes gets its first 500 bytes there (cut between characters), and "..." after them.
std::string cutForLog(std::string_view utf8)
{
    constexpr std::size_t kLoggedBytes = 500;
    if (utf8.size() <= kLoggedBytes)
        return std::string(utf8);
    std::size_t end = kLoggedBytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return std::string(utf8.substr(0, end)) + "...";
}

std::string seconds(std::chrono::milliseconds timeout)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

}  // namespace

std::string loggable(std::string_view utf8)
{
    std::string text(utf8);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return utf8ToCp1251(text);
}

std::string commandEnd(const std::string& command, const ChildOutcome& outcome, std::chrono::milliseconds timeout)
{
    std::string line = "Уведомление: команда " + loggable(command);
    switch (outcome.end) {
    case ChildOutcome::End::Exited: line += " завершилась с кодом " + std::to_string(outcome.status); break;
    case ChildOutcome::End::Signalled: line += " прервана сигналом " + std::to_string(outcome.status); break;
    case ChildOutcome::End::TimedOut: line += " не закончилась за " + seconds(timeout) + " с и остановлена"; break;
    case ChildOutcome::End::NotStarted: return line + " не запущена: " + loggable(outcome.failure);
    }
    if (!outcome.failure.empty())
        line += " (" + loggable(outcome.failure) + ")";
    if (!outcome.lastErrorLine.empty())
        line += "; последняя строка ошибок: " + loggable(cutForLog(outcome.lastErrorLine));
    return line;
}

}  // namespace corvinax
