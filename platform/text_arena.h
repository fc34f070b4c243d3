#pragma once

// Keeps copies of many small strings in large blocks, for views that must stay valid as long as
// the arena: one allocation per block instead of one per string, and all freed at once.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace corvinax {

class TextArena {
public:
    std::string_view keep(std::string_view text)
    {
        if (text.empty())
            return {};
        if (text.size() > m_left) {
            const std::size_t size = std::max(kBlock, text.size());
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            m_free = m_blocks.back().get();
            m_left = size;
        }
        std::memcpy(m_free, text.data(), text.size());
        const std::string_view kept(m_free, text.size());
        m_free += text.size();
        m_left -= text.size();
        return kept;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

}  // namespace corvinax
