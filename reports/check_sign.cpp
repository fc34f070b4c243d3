/*
 * Computes a report's signature by feeding its entries, section by section, into SignatureSums and
 * taking the text of the sums.
 */
#include "reports/check_sign.h"

#include "profile/profile_document.h"
#include "reports/signature_sums.h"

#include <vector>

namespace corvinax {

std::string reportSignature(const ProfileDocument& report)
{
    SignatureSums sums;
    // Scratch kept from report to report.
    thread_local std::vector<std::string_view> sections;
    thread_local std::vector<ProfileDocument::NameValue> entries;
    report.sectionNames(NameList::WindowsBuffer, sections);
    for (std::string_view section : sections) {
        // A signature cannot cover itself. The test is case-sensitive and matches anywhere in the
        // name; roleOf in the quick reading must keep the same rule.
        if (section.find("Signature") != std::string_view::npos)
            continue;
        report.sectionValues(section, NameList::WindowsBuffer, entries);
        for (const auto& [name, value] : entries)
            sums.add(name, value);
    }
    return sums.text();
}

}  // namespace corvinax
