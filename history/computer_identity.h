#pragma once

// Whether a report's computer is one the history has never seen, or one it knows under another
// name: what the administrator asks first of an unfamiliar line in the results.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace corvinax {

// A report as the history last saw it.
struct KnownReport {
    std::int64_t id = 0;
    std::string computerName;
    std::string mac;
    std::string user;
};

// What the history knew of the computers before a run began.
struct KnownComputers {
    // A history without a run knows nobody yet, and calls nobody new.
    bool anyRun = false;
    // reportKey(directory, listed name) -> what that report said last.
    std::unordered_map<std::string, KnownReport> byReport;
    // The computer name last seen with each MAC address.
    std::unordered_map<std::string, std::string> nameByMac;

    static std::string reportKey(const std::string& directory, const std::string& listedName);
};

// "Новый компьютер (впервые)", "Компьютер переименован: OLD -> NEW", or empty when the history
// knows the computer as it is. Computer names compare as Windows compares them, letter case aside.
std::string identityChange(const KnownComputers& known, const std::string& directory, const std::string& listedName,
                           const std::string& computerName, const std::string& mac);

}  // namespace corvinax
