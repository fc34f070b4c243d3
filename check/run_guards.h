#pragma once

// What holds while a run is under way, and ends with it whatever ends it.

#include "output/run_events.h"
#include "platform/background_priority.h"

#include <optional>
#include <utility>

namespace corvinax {

// Background mode: lowered priority, and the run out of the person's way.
class BackgroundMode {
public:
    BackgroundMode(RunEvents& events, bool on) : m_events(events), m_on(on)
    {
        if (!m_on)
            return;
        m_lowered.emplace();
        m_events.backgroundStarted();
    }
    ~BackgroundMode() { end(true); }
    BackgroundMode(const BackgroundMode&) = delete;
    BackgroundMode& operator=(const BackgroundMode&) = delete;

    bool on() const { return m_on; }
    void end(bool showAgain)
    {
        if (!std::exchange(m_on, false))
            return;
        m_lowered.reset();
        m_events.backgroundEnded(showAgain);
    }

private:
    RunEvents& m_events;
    bool m_on;
    std::optional<LoweredPriority> m_lowered;
};

// The run has the filter table to itself until it ends, whatever ends it.
class FilterTableInUse {
public:
    explicit FilterTableInUse(RunEvents& events) : m_events(events) { m_events.filterTableInUse(true); }
    ~FilterTableInUse() { m_events.filterTableInUse(false); }
    FilterTableInUse(const FilterTableInUse&) = delete;
    FilterTableInUse& operator=(const FilterTableInUse&) = delete;

private:
    RunEvents& m_events;
};

}  // namespace corvinax
