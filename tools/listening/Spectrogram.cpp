/*
 * Computes a spectrogram by sliding a Hann window along the channels one hop at a time and taking
 * a magnitude FFT of each channel's frame. Magnitudes are normalised so a full-scale sine centred
 * on a bin gives 1. Each bin stores the channel-averaged power in dB, floored at
 * spectrogramFloorDb. The bin spacing, hop and window durations are filled in even when there is
 * no input, leaving db empty.
 */
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace listening
{
Spectrogram computeSpectrogram (const std::vector<std::vector<float>>& channels, double sampleRate, int fftOrder, int hop)
{
    Spectrogram result;
    // Example: fftOrder 11 gives 2048-sample frames and 1025 bins; at 48 kHz, binHz is 23.4375.
    const int size = 1 << fftOrder;
    result.numBins = size / 2 + 1;
    result.binHz = sampleRate / size;
    result.hopSeconds = hop / sampleRate;
    result.windowSeconds = size / sampleRate;
    if (channels.empty() || channels.front().empty() || hop <= 0)
        return result;

    std::vector<float> window ((size_t) size);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) size,
                                                              juce::dsp::WindowingFunction<float>::hann, false);
    double windowSum = 0.0;
    for (const auto w : window)
        windowSum += w;
    // A sine's bin magnitude is amplitude times half the window's sum.
    const double fullScale = windowSum / 2.0;

    juce::dsp::FFT fft (fftOrder);
    // The frequency-only transform works in place on a buffer twice the FFT size; only the first
    // numBins values are read back.
    std::vector<float> frame ((size_t) size * 2);
    const auto length = static_cast<int> (channels.front().size());
    // The column count is a ceiling division: 10000 samples with a hop of 512 give 20 columns.
    const int columns = (length + hop - 1) / hop;
    result.db.resize ((size_t) columns * (size_t) result.numBins);
    std::vector<double> power ((size_t) result.numBins);

    for (int column = 0; column < columns; ++column)
    {
        std::fill (power.begin(), power.end(), 0.0);
        for (const auto& samples : channels)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            const int start = column * hop;
            // Frames near the end take fewer than size samples; the rest of the frame stays at the
            // zeros filled above.
            const int n = std::min (size, length - start);
            for (int i = 0; i < n; ++i)
                frame[(size_t) i] = samples[(size_t) (start + i)] * window[(size_t) i];
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (int b = 0; b < result.numBins; ++b)
            {
                const double magnitude = frame[(size_t) b] / fullScale;
                power[(size_t) b] += magnitude * magnitude;
            }
        }
        for (int b = 0; b < result.numBins; ++b)
        {
            const auto mean = power[(size_t) b] / static_cast<double> (channels.size());
            // Zero power goes straight to the floor instead of taking the log of zero.
            const auto db = mean > 0.0 ? 10.0 * std::log10 (mean) : (double) spectrogramFloorDb;
            result.db[(size_t) (column * result.numBins + b)] = std::max (spectrogramFloorDb, static_cast<float> (db));
        }
    }
    return result;
}
} // namespace listening
