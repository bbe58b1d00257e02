// A JACK client pair that plays a known signal into a Standalone and records what comes back,
// then checks the recording against the renderer run on the same input with the same block size.
//
// Two clients, a source (outputs only) and a sink (inputs only), so the graph has no cycle: JACK
// runs source, effect and sink in that order within one period, and both clients index their
// audio by the period's frame time. The recording is then the effect's output with no shift.
//
// Sample-for-sample equality cannot be asked for. JUCE's Standalone starts its audio with the
// input muted and unmutes it through an asynchronous message once its window is built, so the
// processor has already run an unknown number of silent blocks when the first sound arrives; the
// effects' modulators (and velloway's random source) run on through silence, so their phase then
// differs from a fresh renderer's. The recording does equal the renderer's output exactly until
// the first modulated path sounds (reported as "exact for N frames"). From there on the check is
// what a listener hears: the level of each channel, the stereo image and the tail left in the
// signal's silences, against the renderer's, within stated tolerances. A clean full match passes at once.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int numChannels = 2;
// The recording holds this much; the Standalone must start and be heard within it.
constexpr double maxWaitSeconds = 60.0;
// Compared length, from the Standalone's first audible period: three rounds of the signal.
constexpr double comparedSeconds = 3.0;
// The effect may be silent for a while after its first block (a wet-only preset's pre-delay).
constexpr int earlierPeriodsTried = 4;
// Float samples through the same code on both sides: a full match is bit-exact.
constexpr float exactTolerance = 1.0e-6f;
constexpr int renderTimeoutMs = 60000;
// Below this the recording proves nothing (the effect heard only silence).
constexpr float minimumPeak = 0.01f;
// What a different modulator phase may change: measured spreads are a few tenths of a dB.
constexpr double levelToleranceDb = 1.5;
constexpr double balanceToleranceDb = 1.5;
// quendle's channel correlation swings with its modulators' phase (-0.07 to 0.21 seen).
constexpr double correlationTolerance = 0.45;
// The tail: the energy in the signal's silent parts against the whole. velloway's fragments fall
// at random, so its tail is compared as a sum, which a few rounds steady.
constexpr double tailToleranceDb = 6.0;
// The decay curve is printed in steps of this length through the silent part.
constexpr double decayStepSeconds = 0.1;

// One second of signal, repeated: a noise burst, louder on the left, and a different tone on each
// side, then silence so the tail is recorded too. Neither side is much quieter: a quiet side
// hears mostly what quendle moves across, whose level swings with its modulators.
struct Signal
{
    explicit Signal (int sampleRate)
    {
        constexpr double burstSeconds = 0.05, toneSeconds = 0.25, loopSeconds = 1.0;
        silentStart = (int) ((burstSeconds + toneSeconds) * sampleRate);
        constexpr float burstLevel[numChannels] = { 0.5f, 0.2f };
        constexpr double toneHz[numChannels] = { 331.0, 467.0 };
        constexpr float toneLevel[numChannels] = { 0.3f, 0.3f };
        constexpr unsigned seed = 15;

        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const int burst = (int) (burstSeconds * sampleRate), tone = (int) (toneSeconds * sampleRate);
        for (int c = 0; c < numChannels; ++c)
        {
            loop[(size_t) c].resize ((size_t) (loopSeconds * sampleRate));
            for (int i = 0; i < (int) loop[(size_t) c].size(); ++i)
            {
                float v = 0.0f;
                if (i < burst)
                    v = burstLevel[c] * uniform (rng);
                else if (i < burst + tone)
                    v = toneLevel[c] * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz[c] * (i - burst) / sampleRate);
                loop[(size_t) c][(size_t) i] = v;
            }
        }
    }

    float at (int channel, juce::int64 frame) const
    {
        const auto& l = loop[(size_t) channel];
        return l[(size_t) (frame % (juce::int64) l.size())];
    }

    int length() const { return (int) loop[0].size(); }

    std::array<std::vector<float>, numChannels> loop;
    int silentStart = 0; // where in the loop the silence begins
};

struct Session
{
    jack_client_t* source = nullptr;
    jack_client_t* sink = nullptr;
    std::array<jack_port_t*, numChannels> outs {}, ins {};
    const Signal* signal = nullptr;
    std::array<std::vector<float>, numChannels> recording;
    std::atomic<juce::int64> startFrame { -1 };  // frame time of the first period either client ran
    std::atomic<juce::int64> recorded { 0 };     // frames recorded so far
    std::atomic<juce::int64> firstAudible { -1 }; // first recorded frame that is not silence
    std::atomic<int> xruns { 0 };

    // Frame index of this period relative to the session start, or -1 before it.
    juce::int64 periodStart (jack_client_t* client)
    {
        const juce::int64 now = jack_last_frame_time (client);
        juce::int64 expected = -1;
        startFrame.compare_exchange_strong (expected, now);
        return now - startFrame.load();
    }

    static int playSource (jack_nframes_t frames, void* arg)
    {
        auto& s = *static_cast<Session*> (arg);
        const auto first = s.periodStart (s.source);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (s.outs[(size_t) c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                out[i] = s.signal->at (c, first + i);
        }
        return 0;
    }

    static int recordSink (jack_nframes_t frames, void* arg)
    {
        auto& s = *static_cast<Session*> (arg);
        const auto first = s.periodStart (s.sink);
        const auto capacity = (juce::int64) s.recording[0].size();
        if (first < 0 || first + frames > capacity)
            return 0;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (s.ins[(size_t) c], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                s.recording[(size_t) c][(size_t) (first + i)] = in[i];
                if (in[i] != 0.0f && s.firstAudible.load (std::memory_order_relaxed) < 0)
                    s.firstAudible = first + i;
            }
        }
        s.recorded = first + frames;
        return 0;
    }

    static int countXrun (void* arg)
    {
        ++static_cast<Session*> (arg)->xruns;
        return 0;
    }
};

jack_client_t* openClient (const juce::String& name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name.toRawUTF8(), JackNoStartServer, &status);
    if (client == nullptr)
        std::fprintf (stderr, "cannot open JACK client %s (status 0x%x)\n", name.toRawUTF8(), (unsigned) status);
    return client;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    const auto writer = juce::WavAudioFormat().createWriterFor (
        stream, juce::AudioFormatWriterOptions {}.withSampleRate (sampleRate).withNumChannels (numChannels).withBitsPerSample (32));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr || (int) reader->numChannels != numChannels)
        return false;
    audio.setSize (numChannels, (int) reader->lengthInSamples);
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "FAIL: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);
    const auto option = [&] (const char* name) { return args[args.indexOf (name) + 1]; };
    const auto renderer = option ("--renderer"), sourceName = option ("--source"), sinkName = option ("--sink");
    const juce::File work (option ("--work"));
    if (args.size() != 8 || renderer.isEmpty() || sourceName.isEmpty() || sinkName.isEmpty() || ! work.isDirectory())
        return fail ("usage: pelloric-jack-probe --renderer PATH --work DIR --source NAME --sink NAME");

    Session session;
    session.source = openClient (sourceName);
    session.sink = openClient (sinkName);
    if (session.source == nullptr || session.sink == nullptr)
        return fail ("no JACK server");
    const auto sampleRate = (int) jack_get_sample_rate (session.source);
    const auto period = (int) jack_get_buffer_size (session.source);
    const Signal signal (sampleRate);
    session.signal = &signal;
    for (auto& channel : session.recording)
        channel.assign ((size_t) (maxWaitSeconds * sampleRate), 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto n = juce::String (c + 1);
        session.outs[(size_t) c] = jack_port_register (session.source, ("out_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        session.ins[(size_t) c] = jack_port_register (session.sink, ("in_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback (session.source, Session::playSource, &session);
    jack_set_process_callback (session.sink, Session::recordSink, &session);
    jack_set_xrun_callback (session.sink, Session::countXrun, &session);
    if (jack_activate (session.source) != 0 || jack_activate (session.sink) != 0)
        return fail ("cannot activate the probe's clients");
    std::printf ("ready: %s and %s, %d Hz, period %d\n", sourceName.toRawUTF8(), sinkName.toRawUTF8(), sampleRate, period);
    std::fflush (stdout);

    const auto compared = (juce::int64) (comparedSeconds * sampleRate);
    const auto capacity = (juce::int64) session.recording[0].size();
    // Wall-clock bound too, should the server stop running periods.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (maxWaitSeconds + comparedSeconds);
    bool heard = false;
    while (session.recorded < capacity && std::chrono::steady_clock::now() < deadline)
    {
        const auto audible = session.firstAudible.load();
        if (audible >= 0 && ! heard)
        {
            // The Standalone is in the graph: the test may list the ports now.
            std::printf ("heard: the first sound at frame %lld\n", (long long) audible);
            std::fflush (stdout);
            heard = true;
        }
        if (audible >= 0 && session.recorded >= audible + compared)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    jack_client_close (session.source);
    jack_client_close (session.sink);

    const auto audible = session.firstAudible.load();
    if (audible < 0)
        return fail ("nothing came back from the Standalone in " + juce::String (maxWaitSeconds) + " s");

    // The Standalone's first block starts on a period boundary at or before the first sound.
    const auto firstPeriod = audible / period * period;
    const auto inFile = work.getChildFile ("in.wav"), outFile = work.getChildFile ("out.wav");
    const auto render = [&] (juce::int64 start, int length, juce::AudioBuffer<float>& rendered) -> juce::String
    {
        juce::AudioBuffer<float> input (numChannels, length);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                input.setSample (c, i, signal.at (c, start + i));
        outFile.deleteFile();
        if (! writeWav (inFile, input, sampleRate))
            return "cannot write " + inFile.getFullPathName();
        juce::ChildProcess process;
        if (! process.start (juce::StringArray { renderer, "--in", inFile.getFullPathName(), "--out", outFile.getFullPathName(), "--block",
                                                 juce::String (period), "--tail", "0" }))
            return "cannot start " + renderer;
        const auto log = process.readAllProcessOutput();
        process.waitForProcessToFinish (renderTimeoutMs);
        if (process.getExitCode() != 0 || ! readWav (outFile, rendered) || rendered.getNumSamples() != length)
            return "the renderer failed: " + log;
        return {};
    };
    const auto recordedFrom = [&] (juce::int64 start, int length)
    {
        juce::AudioBuffer<float> recorded (numChannels, length);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                recorded.setSample (c, i, session.recording[(size_t) c][(size_t) (start + i)]);
        return recorded;
    };
    // Frames from the start on which both channels agree within the tolerance.
    const auto exactFrames = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int c = 0; c < numChannels; ++c)
                if (std::abs (a.getSample (c, i) - b.getSample (c, i)) > exactTolerance)
                    return i;
        return a.getNumSamples();
    };

    // The start that agrees longest: the Standalone's first block, if it was heard at once.
    juce::int64 start = firstPeriod;
    int exact = -1;
    juce::AudioBuffer<float> rendered, recorded;
    for (int k = 0; k <= earlierPeriodsTried && firstPeriod - k * period >= 0; ++k)
    {
        const auto candidate = firstPeriod - k * period;
        const auto length = (int) std::min (compared, session.recorded.load() - candidate);
        juce::AudioBuffer<float> out;
        if (const auto error = render (candidate, length, out); error.isNotEmpty())
            return fail (error);
        auto in = recordedFrom (candidate, length);
        if (const auto frames = exactFrames (in, out); frames > exact)
        {
            exact = frames;
            start = candidate;
            rendered = out;
            recorded = in;
        }
    }
    const auto length = recorded.getNumSamples();
    writeWav (work.getChildFile ("recorded.wav"), recorded, sampleRate);
    writeWav (work.getChildFile ("rendered.wav"), rendered, sampleRate);

    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, recorded.getMagnitude (c, 0, length));
    if (peak < minimumPeak)
        return fail ("the recording is all but silent (peak " + juce::String (peak) + ")");
    std::printf ("from frame %lld (period %d, %d xruns of timing): the recording equals the renderer's output exactly for %d of %d frames\n",
                 (long long) start, period, session.xruns.load(), exact, length);
    if (exact == length)
        return 0;

    const auto dB = [] (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1.0e-30)); }; // of energies
    struct Measures
    {
        std::array<double, numChannels> energy {};
        double correlation = 0.0;
        std::vector<double> decay; // energy of each step through the silent part, both channels
    };
    const auto stepLength = (int) (decayStepSeconds * sampleRate);
    const auto measure = [&] (const juce::AudioBuffer<float>& audio)
    {
        Measures m;
        m.decay.assign ((size_t) ((signal.length() - signal.silentStart + stepLength - 1) / stepLength), 0.0);
        double cross = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double l = audio.getSample (0, i), r = audio.getSample (1, i);
            m.energy[0] += l * l;
            m.energy[1] += r * r;
            cross += l * r;
            const auto inLoop = (int) ((start + i) % signal.length());
            if (inLoop >= signal.silentStart)
                m.decay[(size_t) ((inLoop - signal.silentStart) / stepLength)] += l * l + r * r;
        }
        m.correlation = cross / std::sqrt (std::max (m.energy[0] * m.energy[1], 1.0e-30));
        return m;
    };
    const auto got = measure (recorded), want = measure (rendered);

    juce::StringArray problems;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto levelDb = dB (got.energy[(size_t) c] / want.energy[(size_t) c]);
        std::printf ("  channel %d level: %+.2f dB against the renderer's\n", c + 1, levelDb);
        if (std::abs (levelDb) > levelToleranceDb)
            problems.add ("channel " + juce::String (c + 1) + " level off by " + juce::String (levelDb, 2) + " dB");
    }
    const auto balance = dB (got.energy[0] / got.energy[1]) - dB (want.energy[0] / want.energy[1]);
    std::printf ("  left/right balance: %+.2f dB against the renderer's; correlation %.3f, the renderer's %.3f\n", balance,
                 got.correlation, want.correlation);
    if (std::abs (balance) > balanceToleranceDb)
        problems.add ("left/right balance off by " + juce::String (balance, 2) + " dB");
    if (std::abs (got.correlation - want.correlation) > correlationTolerance)
        problems.add ("left/right correlation " + juce::String (got.correlation, 3) + ", not " + juce::String (want.correlation, 3));

    std::printf ("  decay, each %.0f ms step of silence (dB below the whole, recording/renderer):", 1000.0 * decayStepSeconds);
    double gotTail = 0.0, wantTail = 0.0;
    for (size_t k = 0; k < want.decay.size(); ++k)
    {
        std::printf (" %.1f/%.1f", dB (got.decay[k] / (got.energy[0] + got.energy[1])), dB (want.decay[k] / (want.energy[0] + want.energy[1])));
        gotTail += got.decay[k];
        wantTail += want.decay[k];
    }
    const auto tailDb = dB (gotTail / (got.energy[0] + got.energy[1])), wantTailDb = dB (wantTail / (want.energy[0] + want.energy[1]));
    std::printf ("\n  tail: %.1f dB below the whole, the renderer's %.1f dB\n", -tailDb, -wantTailDb);
    if (std::abs (tailDb - wantTailDb) > tailToleranceDb)
        problems.add ("tail at " + juce::String (tailDb, 1) + " dB, not " + juce::String (wantTailDb, 1));
    if (! problems.isEmpty())
        return fail ("the recording does not sound like the effect: " + problems.joinIntoString ("; ") + " (recorded.wav, rendered.wav)");
    std::printf ("match: level, stereo image and tail agree with the renderer's\n");
    return 0;
}
