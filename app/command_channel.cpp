// The administrator's command: started without a shell, the findings (JSON Lines) on its standard
// input and the counts in its environment, bounded by NotifyTimeout=.

#include "app/digest.h"
#include "app/notify_channel.h"
#include "app/notify_log.h"
#include "platform/command_words.h"
#include "platform/error.h"
#include "platform/native_text.h"

namespace corvinax {

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Both deliveries differ only in the input and the environment they build; run() does the rest for
// either. The command is kept as one string and split into words at each delivery, so a command
// that cannot be split shows up as a failed delivery and not at construction.
class CommandChannel final : public NotifyChannel {
public:
    CommandChannel(std::string command, std::chrono::milliseconds timeout)
        : m_command(std::move(command)), m_timeout(timeout)
    {
    }

    const char* digestNote() const override { return "last_digest_command"; }

    // The log file's name and the summary are converted to UTF-8 here, while the JSON is passed on
    // as newsJson built it.
    void deliverFindings(const RunNews& news, const std::string& summary, Delivery& delivery) override
    {
        run(newsJson(news),
            {{"CORVINAX_VIOLATORS", std::to_string(news.violators)},
             {"CORVINAX_CRITICAL", std::to_string(news.critical)},
             {"CORVINAX_SILENT", std::to_string(news.silent.size())},
             {"CORVINAX_STATUS", std::to_string(news.status)},
             {"CORVINAX_LOG", cp1251ToUtf8(news.logFile)},
             {"CORVINAX_SUMMARY", cp1251ToUtf8(summary)}},
            delivery);
    }

    // CORVINAX_DIGEST is set only here and the count variables only for findings, which lets one
    // command tell the two apart.
    void deliverDigest(const std::vector<DirectoryDigest>& digest, int days, const std::string& summary,
                       Delivery& delivery) override
    {
        run(digestJson(digest, days),
            {{"CORVINAX_DIGEST", std::to_string(days)}, {"CORVINAX_SUMMARY", cp1251ToUtf8(summary)}}, delivery);
    }

private:
    void run(std::string input, Environment environment, Delivery& delivery) const
    {
        const std::optional<std::vector<std::string>> words = splitCommandWords(m_command);
        // No words at all is treated like an unclosed quote: nothing is started, since there would
        // be no program to name.
        if (!words || words->empty()) {
            delivery.ok = false;
            delivery.log.push_back("Уведомление: команда " + loggable(m_command) +
                                   " не разобрана (пустая или незакрытая кавычка)");
            return;
        }
        ChildOutcome outcome;
        try {
            outcome = runChild({*words, std::move(environment), std::move(input), m_timeout});
        } catch (const Error& error) {
            // Kept in the outcome instead of leaving this method, so that the log line below is
            // still written.
            outcome.failure = error.what();  // words the system cannot pass: a zero byte, say
        }
        // Combined with the earlier value, so a success here does not hide a failure already noted
        // in the same delivery.
        delivery.ok = delivery.ok && outcome.succeeded();
        delivery.log.push_back(commandEnd(m_command, outcome, m_timeout));
    }

    std::string m_command;
    std::chrono::milliseconds m_timeout;
};

}  // namespace

std::unique_ptr<NotifyChannel> commandChannel(std::string command, std::chrono::milliseconds timeout)
{
    return std::make_unique<CommandChannel>(std::move(command), timeout);
}

}  // namespace corvinax
