#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace pelloric
{
// A line's samples. Sizing never touches them, as reset clears every line in one memset straight
// after: a standard vector walks its samples one by one when it grows or shrinks, even with
// nothing to store them with, and a sanitized build checks every step. Memory already held is
// kept when the line shrinks.
class Line
{
public:
    void resize (std::size_t newSize)
    {
        if (newSize > held)
        {
            samples.reset (new float[newSize]); // unset; what the old storage held is gone
            held = newSize;
        }
        length = newSize;
    }

    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }
    std::size_t capacity() const noexcept { return held; }

    float* data() noexcept { return samples.get(); }
    const float* data() const noexcept { return samples.get(); }
    float& operator[] (std::size_t i) noexcept { return samples[i]; }
    float operator[] (std::size_t i) const noexcept { return samples[i]; }
    float& back() noexcept { return samples[length - 1]; }

    float* begin() noexcept { return data(); }
    float* end() noexcept { return data() + length; }
    const float* begin() const noexcept { return data(); }
    const float* end() const noexcept { return data() + length; }

    friend bool operator== (const Line& a, const Line& b) noexcept { return std::equal (a.begin(), a.end(), b.begin(), b.end()); }

private:
    std::unique_ptr<float[]> samples;
    std::size_t held = 0;
    std::size_t length = 0;
};
} // namespace pelloric
