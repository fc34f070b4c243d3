#pragma once

#include "output/dialogs.h"
#include "settings/settings.h"

#include <string>

namespace corvinax {

// What a check run tells the person around it as it goes, and what it asks (Dialogs). The window
// decides what each event means for its pages, buttons, gauges and title; the unattended run says
// only what must be said; tests record the events.
class RunEvents : public Dialogs {
public:
    enum class Gauge { Reports = 1, Directories = 2 };

    // A run begins: its results are what the person watches from now on, and the program does not
    // end under it.
    virtual void runStarted() = 0;
    // The directories are read from now on, with the progress of both gauges.
    virtual void readingStarted() = 0;
    // Both gauges run from -1 to maximum.
    virtual void progressChanged(Gauge gauge, int maximum, int position) = 0;
    // A short text of where the run is: its percentages while it works in the background, the
    // stage of an export.
    virtual void stageChanged(const std::string& text) = 0;
    // Waiting events (clicks, activation, repaint) may be handled now.
    virtual void pumpEvents() = 0;
    // The run uses the line filter table until it says otherwise; an edit still pending is taken
    // into the table first.
    virtual void filterTableInUse(bool inUse) = 0;
    // The run works in the background, out of the person's way, until backgroundEnded; showAgain
    // brings the program back in sight.
    virtual void backgroundStarted() = 0;
    virtual void backgroundEnded(bool showAgain) = 0;
    // The tree's nodes, expansion and selection changed.
    virtual void resultsChanged() = 0;
    // The run found nothing, and the person asked the program to end then.
    virtual void endProgram() = 0;
    // Warehouse mode, after the export: every setting is saved with the state values given, in one
    // replacement of the file, and the program ends.
    virtual void saveAndExit(const StateValues& state) = 0;
    // The run is over, however it ended.
    virtual void runFinished() = 0;
};

// The events of a run that nobody watches: only its messages, questions and the final save are
// left to the one who runs it.
class UnwatchedRunEvents : public RunEvents {
public:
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
};

}  // namespace corvinax
