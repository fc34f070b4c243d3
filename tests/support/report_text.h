#pragma once

// The text of a configuration report as agents write it, for tests that need one.

#include "profile/profile_document.h"
#include "reports/check_sign.h"

#include <string>
#include <vector>

namespace corvinax::test {

// A report of that computer with those change lines ("key=text"), without a signature.
inline std::string report(const std::string& computer, const std::vector<std::string>& changes)
{
    std::string text = "[Info]\r\nComputer_Name=" + computer + "\r\n[Config_changes]\r\n";
    for (const std::string& line : changes)
        text += line + "\r\n";
    return text;
}

// The report with the signature its agent would add.
inline std::string signedReport(const std::string& text)
{
    return text + "[Signature]\r\n0=" + reportSignature(ProfileDocument::parse(text)) + "\r\n";
}

}  // namespace corvinax::test
