#include "history/computer_identity.h"

#include "platform/text.h"

namespace corvinax {

std::string KnownComputers::reportKey(const std::string& directory, const std::string& listedName)
{
    std::string key = directory;
    key += '\n';  // in neither a path nor a file name of a listing
    key += listedName;
    return key;
}

namespace {

std::string renamed(const std::string& oldName, const std::string& newName)
{
    return "Компьютер переименован: " + oldName + " -> " + newName;
}

bool sameName(const std::string& a, const std::string& b)
{
    return a == b || foldCase(a) == foldCase(b);
}

}  // namespace

std::string identityChange(const KnownComputers& known, const std::string& directory, const std::string& listedName,
                           const std::string& computerName, const std::string& mac)
{
    if (!known.anyRun)
        return {};
    const auto report = known.byReport.find(KnownComputers::reportKey(directory, listedName));
    if (report != known.byReport.end()) {
        // A report that stops naming its computer has not renamed it.
        if (computerName.empty())
            return {};
        const std::string& oldName = report->second.computerName;
        return sameName(oldName, computerName) ? std::string() : renamed(oldName, computerName);
    }
    // A report under a new name (a file renamed with its computer, or moved to another directory):
    // the network card tells whether its computer is known.
    const auto card = mac.empty() ? known.nameByMac.end() : known.nameByMac.find(mac);
    if (card == known.nameByMac.end())
        return "Новый компьютер (впервые)";
    return sameName(card->second, computerName) ? std::string() : renamed(card->second, computerName);
}

}  // namespace corvinax
