#pragma once

// Before a run that makes working copies: the working directory exists (asked to be made when it is
// missing) and is safe to make the run's own folder in.

namespace corvinax {

class RunEvents;
struct Settings;

// False when the run must not start; the reason was said.
bool workDirReady(const Settings& settings, RunEvents& events);

}  // namespace corvinax
