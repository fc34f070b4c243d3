/*
 * Keeps in memory what a run reports, for a test to compare afterwards. Messages and questions go
 * to a ScriptedDialogs, which answer() supplies with replies. Most other calls add a fixed text to
 * events, so their order can be checked as one list. Stages, gauge positions and pump calls are
 * kept apart and do not appear in that list.
 */
#pragma once

#include "output/run_events.h"
#include "support/scripted_dialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace corvinax::test {

// Stands in for the window around a run: answers questions from a script and records the run's
// events.
class FakeRunEvents final : public RunEvents {
public:
    void answer(bool yes) { dialogs.answer(yes); }

    void showMessage(const std::string& text) override { dialogs.showMessage(text); }
    bool askYesNo(const std::string& text, bool unattendedAnswer, Question kind) override
    {
        return dialogs.askYesNo(text, unattendedAnswer, kind);
    }
    void pumpEvents() override
    {
        // Counted before the hook runs, so onPump sees 1 at the first call and can act at a chosen
        // point of the run.
        ++pumps;
        if (onPump)
            onPump();
    }
    void runStarted() override { events.push_back("run started"); }
    void readingStarted() override { events.push_back("reading started"); }
    // Keeps only the latest state of each gauge; whatever is not Reports goes to gauge2.
    void progressChanged(Gauge gauge, int maximum, int position) override
    {
        (gauge == Gauge::Reports ? gauge1 : gauge2) = {maximum, position};
    }
    void stageChanged(const std::string& text) override { stages.push_back(text); }
    void filterTableInUse(bool inUse) override { events.push_back(inUse ? "filters in use" : "filters free"); }
    void backgroundStarted() override { events.push_back("background"); }
    void backgroundEnded(bool showAgain) override
    {
        events.push_back(showAgain ? "background ended, shown again" : "background ended");
    }
    void resultsChanged() override { events.push_back("results changed"); }
    void endProgram() override { events.push_back("end program"); }
    void saveAndExit(const StateValues& state) override
    {
        events.push_back("save and exit");
        // Kept beside the event, because default values alone would not show whether the call
        // came.
        savedState = state;
    }
    void runFinished() override { events.push_back("run finished"); }
    StateValues savedState;

    struct GaugeState {
        int maximum = 0;
        int position = 0;
        bool operator==(const GaugeState&) const = default;
    };

    ScriptedDialogs dialogs;  // messages and questions, answered from the script
    // Other names for the lists and hooks inside dialogs, not copies: a change through one shows
    // in the other.
    std::vector<std::string>& messages = dialogs.messages;
    std::vector<std::string>& questions = dialogs.questions;
    std::function<void(const std::string&)>& onMessage = dialogs.onMessage;
    std::function<void(const std::string&)>& onQuestion = dialogs.onQuestion;
    std::vector<std::string> events;
    std::vector<std::string> stages;
    GaugeState gauge1;
    GaugeState gauge2;
    int pumps = 0;
    std::function<void()> onPump;
};

}  // namespace corvinax::test
