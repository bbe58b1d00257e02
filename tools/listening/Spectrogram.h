#pragma once

#include <cstddef>
#include <vector>

namespace listening
{
// Short-time power spectra of a signal: one column per hop, Hann-windowed, in dB where a
// full-scale sine centred on a bin reads 0 dB. Stereo columns average the channels' power, so
// content in anti-phase shows as well as content in phase.
struct Spectrogram
{
    double hopSeconds = 0.0;
    double windowSeconds = 0.0;
    double binHz = 0.0;
    int numBins = 0;
    std::vector<float> db; // column after column, numBins values each

    int numColumns() const { return numBins > 0 ? static_cast<int> (db.size()) / numBins : 0; }
    float at (int column, int bin) const { return db[static_cast<size_t> (column * numBins + bin)]; }
    // The middle of the stretch a column hears.
    double columnSeconds (int column) const { return column * hopSeconds + windowSeconds / 2.0; }
};

// Anything quieter reads as this; log of zero has no value to draw.
constexpr float spectrogramFloorDb = -160.0f;

// `fftOrder` is log2 of the window length; columns start every `hop` samples from sample 0.
Spectrogram computeSpectrogram (const std::vector<std::vector<float>>& channels, double sampleRate, int fftOrder, int hop);
} // namespace listening
