/*
 * Keeps a maximum and a position for each gauge and sends them to the run's events as they change.
 * Both are zero-based: the maximum is the count less one, so the last item fills the gauge. With a
 * single directory the second gauge follows the reports, and beginDirectories and directoryDone do
 * nothing.
 */
#include "check/run_gauges.h"

#include <cmath>
#include <string>

namespace corvinax {

namespace {

// A gauge without a span (one report) counts as complete.
long percentage(int position, int maximum)
{
    if (maximum <= 0)
        return 100;
    // Rounds to the nearest whole number: position 1 of maximum 3 gives 33, position 2 gives 67.
    return std::lrint(static_cast<double>(position) * 100.0 / static_cast<double>(maximum));
}

}  // namespace

void RunGauges::reset()
{
    set(RunEvents::Gauge::Reports, m_reports);
    set(RunEvents::Gauge::Directories, m_directories);
}

void RunGauges::beginDirectories(std::size_t directoryCount)
{
    if (m_singleDirectory)
        return;
    // Converted before subtracting, so an empty list gives -1 rather than a huge unsigned number.
    m_directories.maximum = static_cast<int>(directoryCount) - 1;
    set(RunEvents::Gauge::Directories, m_directories);
}

void RunGauges::directoryListed(std::size_t reportCount)
{
    m_reports.maximum = static_cast<int>(reportCount) - 1;
    set(RunEvents::Gauge::Reports, m_reports);
    if (m_singleDirectory) {
        m_directories.maximum = m_reports.maximum;
        set(RunEvents::Gauge::Directories, m_directories);
    }
}

void RunGauges::atReport(std::size_t reportIndex, std::size_t directoryIndex)
{
    m_directories.position = static_cast<int>(m_singleDirectory ? reportIndex : directoryIndex);
    set(RunEvents::Gauge::Directories, m_directories);
    m_reports.position = static_cast<int>(reportIndex);
    set(RunEvents::Gauge::Reports, m_reports);
    if (m_background) {
        // Report index 1 of 5 and directory index 2 of 3 show as "25/100%".
        m_events.stageChanged(std::to_string(percentage(m_reports.position, m_reports.maximum)) + "/" +
                            std::to_string(percentage(m_directories.position, m_directories.maximum)) + "%");
    }
}

void RunGauges::directoryDone(std::size_t directoryIndex)
{
    if (m_singleDirectory)
        return;
    m_directories.position = static_cast<int>(directoryIndex);
    set(RunEvents::Gauge::Directories, m_directories);
}

void RunGauges::set(RunEvents::Gauge which, const Gauge& gauge)
{
    m_events.progressChanged(which, gauge.maximum, gauge.position);
}

}  // namespace corvinax
