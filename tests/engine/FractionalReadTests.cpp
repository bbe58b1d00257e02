// Eight reads at once against eight single reads: the shortcuts for runs of positions must give
// the very bits the plain read gives, wherever the positions sit on the line.
#include "FractionalRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using pelloric::simd::F8;

constexpr int lineLength = 40;

std::vector<float> makeLine()
{
    std::vector<float> line (lineLength);
    for (int i = 0; i < lineLength; ++i)
        line[(size_t) i] = std::sin (1.3f * (float) i + 0.4f) * (float) (i + 1); // every index tells apart
    return line;
}

struct Pattern
{
    std::string name;
    float first;
    float step; // between neighbouring lanes
};

TEST (FractionalRead, EightReadsGiveWhatSingleReadsGive)
{
    const auto line = makeLine();
    const std::vector<Pattern> patterns {
        { "consecutive inside", 5.25f, 1.0f },
        { "consecutive from the start", 0.5f, 1.0f },
        { "consecutive, all before the start", -20.75f, 1.0f },
        { "consecutive, across the start", -3.5f, 1.0f },
        { "consecutive, up to the end", 31.25f, 1.0f },
        { "consecutive, the last lane between the end and the start", 32.25f, 1.0f },
        { "consecutive, across the end", 36.5f, 1.0f },
        { "consecutive, all past the end", 41.0f, 1.0f },
        { "a sliver before the start", -1.0e-7f, 1.0f },
        { "slower than a sample a lane", 10.3f, 0.9f },
        { "faster than a sample a lane", 10.3f, 1.1f },
        { "two samples ahead by the last lane", 10.3f, 1.3f },
        { "two samples behind by the last lane", 10.0f, 0.75f },
        { "slow, across the start", -2.2f, 0.93f },
        { "half speed", 12.0f, 0.5f },
        { "one and a half", 3.7f, 1.5f },
        { "backwards", 30.2f, -1.0f },
        { "backwards across the start", 3.1f, -1.2f },
        { "standing still", 17.6f, 0.0f },
        { "scattered", 2.0f, 4.3f },
    };

    for (const auto& pattern : patterns)
        for (const bool smooth : { false, true })
        {
            // The smooth promise covers only delays moving by well under a sample across the lanes.
            if (smooth && std::abs (pattern.step - 1.0f) > 0.1f)
                continue;
            F8 positions;
            for (int k = 0; k < 8; ++k)
                positions[k] = pattern.first + pattern.step * (float) k;
            const F8 eight = pelloric::readRun (line.data(), lineLength, positions, smooth);
            for (int k = 0; k < 8; ++k)
            {
                const float single = pelloric::readFractional (line.data(), lineLength, positions[k]);
                const float lane = eight[k]; // Clang gives no address of a vector's element
                EXPECT_EQ (0, std::memcmp (&lane, &single, sizeof single))
                    << pattern.name << (smooth ? " (smooth)" : "") << ", lane " << k << ": " << eight[k] << " against " << single;
            }
        }
}
} // namespace
