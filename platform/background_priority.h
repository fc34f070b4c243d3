#pragma once

namespace corvinax {

// Lowers the calling thread to the lowest CPU and I/O priority for its lifetime, and gives back
// what it had afterwards, so that a background check leaves the machine to its user.
class LoweredPriority {
public:
    LoweredPriority();
    ~LoweredPriority();
    LoweredPriority(const LoweredPriority&) = delete;
    LoweredPriority& operator=(const LoweredPriority&) = delete;

private:
    int m_savedNice;
    int m_savedIoPriority;
};

// Makes the calling thread yield to the process's other threads: its nice value raised by steps
// (at most to 19), for work that may lag behind them.
void lowerThisThread(int steps);

}  // namespace corvinax
