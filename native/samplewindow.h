#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmo {

// The samples of a few planar channels between two track positions, for a
// track that streams through: it grows at the end (with zeros) and lets go of
// its beginning, so what it holds stays the size of the span in use.
class SampleWindow {
public:
    explicit SampleWindow(int channels) : m_data(static_cast<std::size_t>(channels)) {}

    std::int64_t begin() const { return m_begin; }
    std::int64_t end() const { return m_begin + static_cast<std::int64_t>(m_data.front().size()); }

    // Position `position` (begin() <= position < end()) of `channel`.
    float& at(int channel, std::int64_t position)
    {
        return m_data[static_cast<std::size_t>(channel)][static_cast<std::size_t>(position - m_begin)];
    }

    float at(int channel, std::int64_t position) const
    {
        return m_data[static_cast<std::size_t>(channel)][static_cast<std::size_t>(position - m_begin)];
    }

    void growTo(std::int64_t position)
    {
        if (position <= end())
            return;
        for (auto& channel : m_data)
            channel.resize(static_cast<std::size_t>(position - m_begin), 0.0F);
    }

    void dropBefore(std::int64_t position)
    {
        const std::int64_t drop = std::clamp<std::int64_t>(position - m_begin, 0, end() - m_begin);
        for (auto& channel : m_data)
            channel.erase(channel.begin(), channel.begin() + drop);
        m_begin += drop;
    }

private:
    std::int64_t m_begin = 0;
    std::vector<std::vector<float>> m_data;
};

} // namespace velmo
