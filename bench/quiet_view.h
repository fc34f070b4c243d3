#pragma once

#include "output/run_events.h"

#include <string>

namespace corvinax::bench {

// The window of a run that nobody watches.
class QuietView final : public UnwatchedRunEvents {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&, bool answer, Question) override { return answer; }
    void saveAndExit(const StateValues&) override {}
};

}  // namespace corvinax::bench
