/*
 * Synthesises the same stereo phrase on every call. It builds three strummed chords of plucked
 * strings, three noise snaps and a falling sine thump, then fades to silence at 5 seconds and
 * scales the peak to phrasePeak. One Noise generator feeds every pluck and snap in a fixed order,
 * so moving or adding a call changes the samples of everything drawn after it.
 */
#include "DemoPhrase.h"
#include "Pluck.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double phraseSeconds = 6.0;
constexpr float phrasePeak = 0.5f; // about -6 dBFS, headroom for the effect
constexpr double strumGapSeconds = 0.018;

struct Chord
{
    double start;
    std::vector<double> frequencies;
};

// Deterministic noise so every demo render is identical.
struct Noise
{
    unsigned state = 0x1234567u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 8388608 lie in [0, 2); subtracting 1 gives noise
        // in [-1, 1).
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }
};

// A string of the phrase, started at `start` seconds.
void pluck (juce::AudioBuffer<float>& out, double sampleRate, double start, double frequency, float pan, Noise& noise)
{
    constexpr float loopDamping = 0.996f;
    constexpr float loopLevel = 0.5f;
    constexpr double ringSeconds = 2.2;
    // The loop length is the period in samples, truncated: 110 Hz at 48 kHz gives 436 samples.
    // Each string rings for 2.2 s, which is 105600 samples at that rate.
    material::addPluck (out.getWritePointer (0), out.getWritePointer (1), out.getNumSamples(),
                        static_cast<int> (start * sampleRate), static_cast<int> (ringSeconds * sampleRate),
                        static_cast<int> (sampleRate / frequency), pan, loopLevel, loopDamping, [&noise] { return noise.next(); });
}

// A short noise snap, centred.
void snap (juce::AudioBuffer<float>& out, double sampleRate, double start, Noise& noise)
{
    constexpr double decaySeconds = 0.012;
    const auto first = static_cast<int> (start * sampleRate);
    // The snap lasts eight decay times. At 48 kHz the time constant is 576 samples and the length
    // is 4608 samples, by whose end the envelope has fallen to e^-8.
    const auto length = static_cast<int> (decaySeconds * 8.0 * sampleRate);
    for (int i = 0; i < length && first + i < out.getNumSamples(); ++i)
    {
        const auto envelope = static_cast<float> (std::exp (-i / (decaySeconds * sampleRate)));
        const float s = noise.next() * envelope * 0.9f;
        out.addSample (0, first + i, s);
        out.addSample (1, first + i, s);
    }
}

// A falling sine thump.
void thump (juce::AudioBuffer<float>& out, double sampleRate, double start)
{
    constexpr double lengthSeconds = 0.45;
    const auto first = static_cast<int> (start * sampleRate);
    double phase = 0.0;
    for (int i = 0; i < static_cast<int> (lengthSeconds * sampleRate) && first + i < out.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double frequency = 45.0 + 75.0 * std::exp (-t * 18.0);
        // The phase is accumulated rather than computed as frequency times time, so the wave stays
        // continuous while the pitch falls from 120 Hz towards 45 Hz.
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
        const auto s = static_cast<float> (std::sin (phase) * std::exp (-t * 7.0));
        out.addSample (0, first + i, s);
        out.addSample (1, first + i, s);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    juce::AudioBuffer<float> out (2, static_cast<int> (phraseSeconds * sampleRate));
    out.clear();
    Noise noise;

    const std::vector<Chord> chords {
        { 0.00, { 110.00, 164.81, 220.00, 261.63, 329.63 } }, // A minor
        { 1.50, { 87.31, 130.81, 174.61, 220.00, 261.63 } },  // F major
        { 3.00, { 130.81, 196.00, 261.63, 329.63, 392.00 } }, // C major
    };
    for (const auto& chord : chords)
        for (size_t k = 0; k < chord.frequencies.size(); ++k)
        {
            // Strings spread from pan 0.2 for the first frequency to 0.8 for the last. With five
            // notes, k = 2 sits at 0.5, the centre.
            const auto pan = 0.2f + 0.6f * static_cast<float> (k) / static_cast<float> (chord.frequencies.size() - 1);
            // Each string starts 18 ms after the previous one, so the fifth note of a chord at 1.5
            // s starts at 1.572 s.
            pluck (out, sampleRate, chord.start + strumGapSeconds * (double) k, chord.frequencies[k], pan, noise);
        }

    for (const auto t : { 0.75, 2.25, 3.75 })
        snap (out, sampleRate, t, noise);
    thump (out, sampleRate, 4.4);

    // Everything after 5 s is left silent for the tail; the strings are cut there.
    const auto silenceStart = static_cast<int> (5.0 * sampleRate);
    // A 50 ms ramp ending at 5 s (2400 samples at 48 kHz) avoids a step where strings are cut
    // while still ringing. For example, the chord at 3 s would otherwise ring until about 5.2 s.
    const auto fade = static_cast<int> (0.05 * sampleRate);
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        out.applyGainRamp (c, silenceStart - fade, fade, 1.0f, 0.0f);
        out.clear (c, silenceStart, out.getNumSamples() - silenceStart);
    }

    const auto peak = out.getMagnitude (0, out.getNumSamples());
    // A silent buffer has zero peak and is returned unscaled rather than divided by zero.
    if (peak > 0.0f)
        out.applyGain (phrasePeak / peak);
    return out;
}
