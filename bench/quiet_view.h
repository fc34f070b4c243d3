#pragma once

#include "output/run_events.h"

#include <string>

namespace corvinax::bench {

// The window of a run that nobody watches.
class QuietView final : public RunEvents {
public:
    void showMessage(const std::string&) override {}
    bool askYesNo(const std::string&, bool answer, Question) override { return answer; }
    void runStarted() override {}
    void readingStarted() override {}
    void progressChanged(Gauge, int, int) override {}
    void stageChanged(const std::string&) override {}
    void pumpEvents() override {}
    void filterTableInUse(bool) override {}
    void backgroundStarted() override {}
    void backgroundEnded(bool) override {}
    void resultsChanged() override {}
    void endProgram() override {}
    void runFinished() override {}
    void saveAndExit(const StateValues&) override {}
};

}  // namespace corvinax::bench
