#pragma once

// One way of telling the administrator: a command of theirs, or mail. Each delivers a run's
// findings and the weekly digest, and keeps the date of its last digest in the history under a
// note of its own. A further way is one more file and one more line in notifyChannels().

#include "app/notification.h"
#include "history/history_store.h"

#include <memory>
#include <string>
#include <vector>

namespace corvinax {

class NotifyChannel {
public:
    virtual ~NotifyChannel() = default;
    // The history's note of when this channel's digest last went.
    virtual const char* digestNote() const = 0;
    // summary: the one line in Russian (code page 1251) that heads what is told.
    virtual void deliverFindings(const RunNews& news, const std::string& summary, Delivery& delivery) = 0;
    virtual void deliverDigest(const std::vector<DirectoryDigest>& digest, int days, const std::string& summary,
                               Delivery& delivery) = 0;
};

// The command (in the system's text) started without a shell, the findings on its standard input.
std::unique_ptr<NotifyChannel> commandChannel(std::string command, std::chrono::milliseconds timeout);
// The addresses (code page 1251) handed to the system's sendmail.
std::unique_ptr<NotifyChannel> mailChannel(std::string addresses, const NotifyPlaces& places);

// The channels the recipients name, in the order they are told: the command, then the mail.
std::vector<std::unique_ptr<NotifyChannel>> notifyChannels(const std::string& command, const std::string& mail,
                                                           const NotifyPlaces& places);

}  // namespace corvinax
