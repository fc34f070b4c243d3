#pragma once

// Numbers distinct strings in the order they first came. Hundreds of thousands of lines go
// through it on a large run: the slots are one flat array probed in place, so that a lookup
// costs one hash and, for a string that is there, one comparison, and the index is freed at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinax {

class StringIndex {
public:
    static constexpr std::uint32_t kAbsent = UINT32_MAX;

    std::uint32_t find(std::string_view text) const
    {
        if (m_slots.empty())
            return kAbsent;
        const std::size_t hash = std::hash<std::string_view>{}(text);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = m_slots[at];
            if (slot.number == kAbsent)
                return kAbsent;
            if (slot.hash == check(hash) && m_texts[slot.number] == text)
                return slot.number;
        }
    }

    // The number of text, and whether it is new; a new text is kept as stable(text) gives it,
    // which must outlive the index.
    template <class Stable> std::pair<std::uint32_t, bool> intern(std::string_view text, Stable stable)
    {
        if ((m_texts.size() + 1) * 2 > m_slots.size())
            grow();
        const std::size_t hash = std::hash<std::string_view>{}(text);
        std::size_t at = hash & mask();
        for (;; at = (at + 1) & mask()) {
            const Slot& slot = m_slots[at];
            if (slot.number == kAbsent)
                break;
            if (slot.hash == check(hash) && m_texts[slot.number] == text)
                return {slot.number, false};
        }
        const auto number = static_cast<std::uint32_t>(m_texts.size());
        m_texts.push_back(stable(text));
        m_slots[at] = {check(hash), number};
        return {number, true};
    }

    std::string_view operator[](std::uint32_t number) const { return m_texts[number]; }
    const std::vector<std::string_view>& texts() const { return m_texts; }
    std::size_t size() const { return m_texts.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;  // check(): to pass most other strings by without comparing
        std::uint32_t number = kAbsent;
    };

    std::size_t mask() const { return m_slots.size() - 1; }
    // The slot is chosen by the hash's low bits: its high ones tell strings of a run of slots apart.
    static std::uint32_t check(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    void grow()
    {
        std::vector<Slot> slots(m_slots.empty() ? 1024 : m_slots.size() * 2);
        const std::size_t newMask = slots.size() - 1;
        for (const Slot& slot : m_slots) {
            if (slot.number == kAbsent)
                continue;
            std::size_t at = std::hash<std::string_view>{}(m_texts[slot.number]) & newMask;
            while (slots[at].number != kAbsent)
                at = (at + 1) & newMask;
            slots[at] = slot;
        }
        m_slots = std::move(slots);
    }

    std::vector<Slot> m_slots;  // a power of two, at most half full
    std::vector<std::string_view> m_texts;
};

}  // namespace corvinax
