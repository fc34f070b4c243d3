#include "history/computer_identity.h"

#include "platform/text.h"

#include <algorithm>
#include <random>

namespace corvinax {

std::int64_t fingerprint(std::initializer_list<std::string_view> texts)
{
    // FNV-1a over the texts, each closed by a byte no text holds.
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const std::string_view text : texts) {
        for (const char c : text)
            add(static_cast<unsigned char>(c));
        add(0);
    }
    return static_cast<std::int64_t>(hash);
}

void KnownReports::add(std::int64_t report, KnownReport known)
{
    if (known.id == 0)
        return;
    if ((m_size + 1) * 2 > m_slots.size())
        grow();
    std::size_t at = slotOf(report);
    for (; m_slots[at].known.id != 0; at = (at + 1) & (m_slots.size() - 1)) {
        if (m_slots[at].report == report)
            return;
    }
    m_slots[at] = {report, known};
    ++m_size;
}

const KnownReport* KnownReports::find(std::int64_t report) const
{
    if (m_slots.empty())
        return nullptr;
    for (std::size_t at = slotOf(report);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot& slot = m_slots[at];
        if (slot.known.id == 0)
            return nullptr;
        if (slot.report == report)
            return &slot.known;
    }
}

// A planted report chooses its own name, and so its print: the slot is taken from all of a print's
// bits, mixed with a key of this process, so that nobody can make prints that pile up in one run of
// slots.
std::size_t KnownReports::slotOf(std::int64_t report) const
{
    static const std::uint64_t key = (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
    std::uint64_t mixed = static_cast<std::uint64_t>(report) ^ key;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    return static_cast<std::size_t>(mixed) & (m_slots.size() - 1);
}

void KnownReports::grow()
{
    std::vector<Slot> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
    std::swap(slots, m_slots);
    for (const Slot& slot : slots) {
        if (slot.known.id == 0)
            continue;
        std::size_t at = slotOf(slot.report);
        while (m_slots[at].known.id != 0)
            at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = slot;
    }
}

std::int64_t reportPrint(std::string_view directory, std::string_view listedName)
{
    return fingerprint({directory, listedName});
}

std::int64_t seenPrint(std::string_view computerName, std::string_view mac, std::string_view user)
{
    return fingerprint({computerName, mac, user});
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

std::string identityChange(const IdentityFacts& facts, const std::string& computerName)
{
    if (!facts.anyRun)
        return {};
    // A report that names no computer ("?" is what reading makes of a missing name) renames none.
    const bool named = !computerName.empty() && computerName != "?";
    if (facts.reportName)
        return !named || sameName(*facts.reportName, computerName) ? std::string()
                                                                    : renamed(*facts.reportName, computerName);
    // A report under a new name (a file renamed with its computer, or moved to another directory):
    // the network card tells whether its computer is known.
    if (!facts.macName)
        return "Новый компьютер (впервые)";
    if (!named || sameName(*facts.macName, computerName))
        return {};
    return facts.macNameStillHere ? "Новый компьютер (впервые)" : renamed(*facts.macName, computerName);
}

}  // namespace corvinax
