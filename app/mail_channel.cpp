// Mail through the system's sendmail: plain UTF-8 text, the findings grouped by directory and
// computer, or the digest's text.

#include "app/digest.h"
#include "app/notify_channel.h"
#include "app/notify_log.h"
#include "output/notify_mail.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <ctime>
#include <unistd.h>

namespace corvinax {

namespace {

// Both deliveries end in send(), which reports through the Delivery it is given: a log line for
// each attempt, and ok set to false on failure. It never sets ok to true, so a failure noted
// earlier stays.
class MailChannel final : public NotifyChannel {
public:
    MailChannel(std::string addresses, const NotifyPlaces& places) : m_addresses(std::move(addresses)), m_places(places)
    {
    }

    const char* digestNote() const override { return "last_digest_mail"; }

    void deliverFindings(const RunNews& news, const std::string& summary, Delivery& delivery) override
    {
        send(summary, newsBody(news), delivery);
    }

    void deliverDigest(const std::vector<DirectoryDigest>& digest, int days, const std::string& summary,
                       Delivery& delivery) override
    {
        // digestText gives code page 1251, while send() expects its body in UTF-8 already.
        send(summary, cp1251ToUtf8(digestText(digest, days)), delivery);
    }

private:
    void send(const std::string& subject, const std::string& body, Delivery& delivery) const
    {
        const std::string failed = "Уведомление по почте не отправлено: ";
        // Checked beforehand so that the log names the program instead of a failed start.
        if (::access(m_places.sendmail.c_str(), X_OK) != 0) {
            delivery.ok = false;
            delivery.log.push_back(failed + "нет " + m_places.sendmail);
            return;
        }
        try {
            // Only the addresses and the subject are converted here; converting the body a second
            // time would garble its Russian text.
            const MailMessage message{mailRecipients(cp1251ToUtf8(m_addresses)), cp1251ToUtf8(subject), body};
            const ChildOutcome outcome =
                sendMail(message, std::time(nullptr), m_places.sendmail, {}, m_places.timeout);
            if (outcome.succeeded()) {
                delivery.log.push_back("Уведомление по почте отправлено: " + m_addresses);
                return;
            }
            delivery.ok = false;
            // The program ran but did not succeed; commandEnd words how it ended, with the timeout
            // at hand.
            delivery.log.push_back(failed + commandEnd(m_places.sendmail, outcome, m_places.timeout));
        } catch (const Error& error) {
            // An Error ends here as a log line, so a mail failure of that kind does not reach the
            // caller as an exception.
            delivery.ok = false;
            delivery.log.push_back(failed + loggable(error.what()));
        }
    }

    std::string m_addresses;
    NotifyPlaces m_places;
};

}  // namespace

std::unique_ptr<NotifyChannel> mailChannel(std::string addresses, const NotifyPlaces& places)
{
    // The channel holds its own copy of the places, not the caller's reference.
    return std::make_unique<MailChannel>(std::move(addresses), places);
}

}  // namespace corvinax
