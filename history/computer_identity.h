#pragma once

// Whether a report's computer is one the history has never seen, or one it knows under another
// name: what the administrator asks first of an unfamiliar line in the results.

#include <string>
#include <unordered_map>

namespace corvinax {

// What the history knew of the computers before a run began.
struct KnownComputers {
    // A history without a run knows nobody yet, and calls nobody new.
    bool anyRun = false;
    // reportKey(directory, listed name) -> the computer name last seen in that report.
    std::unordered_map<std::string, std::string> nameByReport;
    // The computer name last seen with each MAC address.
    std::unordered_map<std::string, std::string> nameByMac;

    static std::string reportKey(const std::string& directory, const std::string& listedName);
};

// "Новый компьютер (впервые)", "Компьютер переименован: OLD -> NEW", or empty when the history
// knows the computer as it is. Computer names compare as Windows compares them, letter case aside.
std::string identityChange(const KnownComputers& known, const std::string& directory, const std::string& listedName,
                           const std::string& computerName, const std::string& mac);

}  // namespace corvinax
