#pragma once

// A mail server on 127.0.0.1 that keeps every message it is given, for the tests of mail notices:
// python3 with aiosmtpd (Debian's python3-aiosmtpd) on a free port, in a temporary directory.

#include "support/temp_dir.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvinax::test {

class SmtpSink {
public:
    struct Message {
        std::string sender;                   // MAIL FROM
        std::vector<std::string> recipients;  // RCPT TO, in their order
        std::string content;                  // DATA as it came: CR LF line ends, dots unstuffed
    };

    // Why no sink can run on this machine, or empty when one can.
    static std::string unavailable();

    // Returns once the server listens; throws std::runtime_error when it does not come up.
    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    int port() const { return m_port; }
    // The next message, once it is kept whole; nullopt when none comes within the bound.
    std::optional<Message> waitForMessage(std::chrono::milliseconds bound = std::chrono::seconds(30));

private:
    void stop();
    // The next line the server prints, or nullopt after the deadline or at its end.
    std::optional<std::string> nextLine(std::chrono::steady_clock::time_point deadline);

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_input = -1;   // the server's standard input: it ends when this closes
    int m_events = -1;  // its standard output: a line when it listens and one for each message kept
    std::string m_pending;
    int m_port = 0;
};

}  // namespace corvinax::test
