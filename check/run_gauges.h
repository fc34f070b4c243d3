#pragma once

// The two gauges of a run: the reports of the directory being read, and the directories (the
// reports again when there is one directory). In background mode the window's caption shows both
// as percentages.

#include "output/run_events.h"

#include <cstddef>

namespace corvinax {

class RunGauges {
public:
    RunGauges(RunEvents& events, std::size_t directoryCount) : m_events(events), m_singleDirectory(directoryCount == 1) {}

    void setBackground(bool background) { m_background = background; }
    // Both gauges empty, as a run begins.
    void reset();
    void beginDirectories(std::size_t directoryCount);
    void directoryListed(std::size_t reportCount);
    void atReport(std::size_t reportIndex, std::size_t directoryIndex);
    void directoryDone(std::size_t directoryIndex);

private:
    struct Gauge {
        int maximum = -1;
        int position = -1;
    };
    void set(RunEvents::Gauge which, const Gauge& gauge);

    RunEvents& m_events;
    bool m_singleDirectory;
    bool m_background = false;
    Gauge m_reports;
    Gauge m_directories;
};

}  // namespace corvinax
