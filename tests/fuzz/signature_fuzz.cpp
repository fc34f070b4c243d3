// The signature of any bytes has its fixed shape.

#include "profile/profile_document.h"
#include "reports/check_sign.h"

#include <cstdlib>

// Aborts unless the signature of the input, parsed as a profile, is eight dash-separated groups of
// four capitals or digits.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    using namespace corvinax;
    const std::string signature = reportSignature(ProfileDocument::parse(std::string(reinterpret_cast<const char*>(data), size)));
    if (signature.size() != 39)
        std::abort();
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        // Seven dashes, at 4, 9 and so on to 34: 32 + 7 = 39.
        const bool dash = i % 5 == 4;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            std::abort();
    }
    return 0;
}
