#pragma once

// A notice by mail: a plain-text message in UTF-8 handed to the machine's sendmail program, which
// knows where mail goes from here.

#include "platform/child_process.h"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinax {

struct MailMessage {
    std::vector<std::string> recipients;  // addresses
    std::string subject;                  // UTF-8
    std::string body;                     // UTF-8, lines separated by \n
};

// The addresses of a list as a person writes it, "a@x, b@y; c@z": commas, semicolons and blanks
// separate them; empty ones are dropped.
std::vector<std::string> mailRecipients(std::string_view list);

// The whole message as `sendmail -t -i` reads it, lines ending with \n: To:, Subject:, Date: (from
// date, in the local time zone), MIME-Version:, Content-Type: text/plain; charset=UTF-8,
// Content-Transfer-Encoding: 8bit, an empty line and the body. A subject that is not short plain
// ASCII goes as RFC 2047 encoded-words (UTF-8, base64), folded so that no header line is longer than
// 78 characters; CR and LF are taken out of it. CR LF and lone CR in the body become LF, and the
// body ends with a line end.
// Throws Error when there is no recipient, or one holds a line break or another control character
// or begins with '-': it would add headers of its own or pass for an option of sendmail.
std::string composeMail(const MailMessage& message, std::time_t date);

// Hands the composed message to `sendmailPath -t -i` through runChild, the recipients taken from
// its To: header; environment and timeout as ChildRun has them. Throws as composeMail does; what
// became of the mail is in the outcome.
ChildOutcome sendMail(const MailMessage& message, std::time_t date,
                      const std::string& sendmailPath = "/usr/sbin/sendmail",
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

}  // namespace corvinax
