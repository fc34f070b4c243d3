#pragma once

// What an unattended run (warehouse mode, from a scheduler) shows of itself: nobody watches, so a
// message goes to standard error, a question takes the answer that loses nothing (said on standard
// error too), and the window's gauges, pages and buttons are not there.

#include "output/run_events.h"

#include <functional>
#include <string>

namespace corvinax {

class UnattendedView final : public UnwatchedRunEvents {
public:
    // save writes the settings with the state given; it throws Error when it cannot.
    explicit UnattendedView(std::function<void(const StateValues&)> save);

    bool saved() const { return m_saved; }

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text, bool unattendedAnswer, Question kind) override;
    void saveAndExit(const StateValues& state) override;

private:
    std::function<void(const StateValues&)> m_save;
    bool m_saved = false;
};

}  // namespace corvinax
