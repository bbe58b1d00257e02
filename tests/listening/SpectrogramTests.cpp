#include "Spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using listening::computeSpectrogram;
using listening::Spectrogram;

namespace
{
constexpr double rate = 48000.0;
constexpr int order = 11; // 2048-point windows: 23.4 Hz bins
constexpr int hop = 256;
constexpr double pi = 3.14159265358979323846;

std::vector<float> tone (double hz, double amplitude, int length, int startAt = 0)
{
    std::vector<float> x ((size_t) length, 0.0f);
    for (int i = startAt; i < length; ++i)
        x[(size_t) i] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * i / rate));
    return x;
}

int loudestBin (const Spectrogram& s, int column)
{
    int best = 0;
    for (int b = 1; b < s.numBins; ++b)
        if (s.at (column, b) > s.at (column, best))
            best = b;
    return best;
}

float amplitudeDb (double amplitude) { return static_cast<float> (20.0 * std::log10 (amplitude)); }
} // namespace

TEST (Spectrogram, ToneShowsAtItsBinAndLevel)
{
    // A sine centred on a bin reads its amplitude there; between two bins, the Hann window's
    // scalloping takes at most 1.42 dB off. Far from the peak, the window's leakage stays low.
    struct Case
    {
        double bin;
        double amplitude;
        float maxLossDb;
    };
    const Case cases[] = {
        { 10.0, 0.5, 0.05f },
        { 100.0, 1.0, 0.05f },
        { 700.0, 0.1, 0.05f },
        { 100.5, 0.5, 1.45f },
    };
    constexpr int length = 1 << 15;
    constexpr int farFromPeak = 6;
    constexpr float leakageBelowPeakDb = 50.0f; // an unwindowed frame leaks ten times more

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bin " << c.bin << ", amplitude " << c.amplitude);
        const auto s = computeSpectrogram ({ tone (c.bin * rate / (1 << order), c.amplitude, length) }, rate, order, hop);
        ASSERT_EQ (s.numBins, (1 << order) / 2 + 1);
        EXPECT_DOUBLE_EQ (s.binHz, rate / (1 << order));

        const int column = s.numColumns() / 2;
        const auto peak = loudestBin (s, column);
        EXPECT_LE (std::abs (peak - c.bin), 0.5);
        EXPECT_LE (s.at (column, peak), amplitudeDb (c.amplitude) + 0.05f);
        EXPECT_GE (s.at (column, peak), amplitudeDb (c.amplitude) - c.maxLossDb);
        for (int b = 0; b < s.numBins; ++b)
        {
            if (std::abs (b - c.bin) > farFromPeak)
            {
                ASSERT_LT (s.at (column, b), s.at (column, peak) - leakageBelowPeakDb) << "bin " << b;
            }
        }
    }
}

TEST (Spectrogram, ChannelsAddPowerWhateverTheirPhase)
{
    // In phase, in anti-phase or on one side alone: the column holds the channels' mean power,
    // so a sound that cancels in mid still shows.
    constexpr int length = 1 << 14;
    constexpr double hz = 64 * rate / (1 << order);
    const auto a = tone (hz, 0.5, length);
    auto inverted = a;
    for (auto& v : inverted)
        v = -v;
    const std::vector<float> silence ((size_t) length, 0.0f);

    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        float expectedDb;
    };
    const Case cases[] = {
        { "mono", { a }, amplitudeDb (0.5) },
        { "in phase", { a, a }, amplitudeDb (0.5) },
        { "anti-phase", { a, inverted }, amplitudeDb (0.5) },
        { "left alone", { a, silence }, amplitudeDb (0.5) - 3.0103f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = computeSpectrogram (c.channels, rate, order, hop);
        const int column = s.numColumns() / 2;
        EXPECT_EQ (loudestBin (s, column), 64);
        EXPECT_NEAR (s.at (column, 64), c.expectedDb, 0.05f);
    }
}

TEST (Spectrogram, ColumnsFollowTimeAndSilenceSitsOnTheFloor)
{
    // A tone that starts after a second of silence: every column whose window ends before it is
    // the floor, and columnSeconds places the first loud column where the tone begins.
    constexpr int length = 2 * (int) rate;
    constexpr int toneStart = (int) rate;
    const auto s = computeSpectrogram ({ tone (1000.0, 0.5, length, toneStart) }, rate, order, hop);
    EXPECT_EQ (s.numColumns(), (length + hop - 1) / hop);
    EXPECT_DOUBLE_EQ (s.hopSeconds, hop / rate);
    EXPECT_DOUBLE_EQ (s.windowSeconds, (1 << order) / rate);

    constexpr float heardDb = -40.0f;
    int firstHeard = -1;
    for (int c = 0; c < s.numColumns() && firstHeard < 0; ++c)
    {
        const auto loudest = s.at (c, loudestBin (s, c));
        if (c * hop + (1 << order) <= toneStart)
        {
            ASSERT_EQ (loudest, listening::spectrogramFloorDb) << "column " << c;
        }
        else if (loudest > heardDb)
        {
            firstHeard = c;
        }
    }
    ASSERT_GE (firstHeard, 0);
    EXPECT_NEAR (s.columnSeconds (firstHeard), 1.0, s.windowSeconds / 2.0);
}

TEST (Spectrogram, NothingToAnalyseGivesNoColumns)
{
    EXPECT_EQ (computeSpectrogram ({}, rate, order, hop).numColumns(), 0);
    EXPECT_EQ (computeSpectrogram ({ {} }, rate, order, hop).numColumns(), 0);
}
