// Every built .clap, loaded and driven by our own host the way a CLAP host does.

#include "ClapBuilds.h"
#include "ClapHost.h"
#include "ProductTable.h"
#include "ProductTraits.h"
#include "Vst3State.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

using namespace claphost;

namespace
{
constexpr double parameterDefault = 0.45;
constexpr std::uint32_t numParameters = 3;
constexpr int numFactoryPresets = 8;
constexpr double sampleRate = 48000.0;
constexpr double renderSeconds = 1.2;
constexpr int extraFrames = 37; // not a whole number of blocks, so the short last block is compared too
constexpr int defaultBlockSize = 512;
// value_to_text then text_to_value lands within the text's shown precision.
constexpr double textRoundTripTolerance = 1.0e-4;
// The parameters are floats; the host reads them back as doubles.
constexpr double valueTolerance = 1.0e-7;

const BuiltProduct& productNamed (const std::string& name)
{
    for (const auto& p : builtProducts)
        if (name == p.name)
            return p;
    throw std::runtime_error ("no product " + name);
}

const pelloric::PresetTable& presetTable (int index)
{
    // The products this build makes; any other row has no preset table compiled in.
    switch (index)
    {
        case 1: return pelloric::ProductTraits<1>::presetValues;
        case 2: return pelloric::ProductTraits<2>::presetValues;
        case 4: return pelloric::ProductTraits<4>::presetValues;
        default: throw std::runtime_error ("no preset table for row " + std::to_string (index));
    }
}

// Parameter ids as JUCE derives them from "p1".."p3": the string hash its VST3 wrapper uses too,
// so automation keeps its ids across the formats.
clap_id juceParameterId (const std::string& id)
{
    std::uint32_t hash = 0;
    for (const auto c : id)
        hash = 31 * hash + static_cast<std::uint32_t> (static_cast<unsigned char> (c));
    return hash & 0x7fffffffu;
}
clap_id parameterId (std::uint32_t index) { return juceParameterId ("p" + std::to_string (index + 1)); }
// An id the plug-in never gave out.
clap_id unknownParameterId() { return juceParameterId ("p" + std::to_string (numParameters + 1)); }

Planar testSignal (int channels, int frames, unsigned seed)
{
    constexpr float noiseLevel = 0.25f, toneLevel = 0.3f, toneHz = 220.0f, burstHz = 3.0f;
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-noiseLevel, noiseLevel);
    Planar audio ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const auto t = static_cast<float> (i / sampleRate);
        // Bursts with gaps, so the effects' onset and decay paths run too.
        const float gate = std::sin (2.0f * 3.14159265f * burstHz * t) > 0.0f ? 1.0f : 0.0f;
        for (int c = 0; c < channels; ++c)
            audio[(size_t) c][(size_t) i] = gate * (noise (random) + toneLevel * std::sin (2.0f * 3.14159265f * toneHz * (1.0f + 0.01f * c) * t));
    }
    return audio;
}

// First frame where the two differ in any channel, or -1.
long firstDifference (const Planar& a, const Planar& b)
{
    if (a.size() != b.size() || a.front().size() != b.front().size())
        return 0;
    for (size_t i = 0; i < a.front().size(); ++i)
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c][i] != b[c][i])
                return (long) i;
    return -1;
}

bool allFinite (const Planar& audio)
{
    for (const auto& channel : audio)
        for (const auto s : channel)
            if (! std::isfinite (s))
                return false;
    return true;
}

// A folder of its own for each test's files, removed afterwards.
class WorkFolder
{
public:
    WorkFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "pelloric-clap-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    std::string file (const std::string& name) const { return (std::filesystem::path (path) / name).string(); }

private:
    std::string path;
};

std::string quoted (const std::string& s) { return "'" + s + "'"; }

// Runs the product's renderer; "" when it succeeded, else what it said.
std::string runRenderer (const BuiltProduct& product, const std::vector<std::string>& args, const WorkFolder& work)
{
    std::string command = quoted (product.renderer);
    for (const auto& a : args)
        command += " " + quoted (a);
    const auto log = work.file ("renderer.log");
    command += " > " + quoted (log) + " 2>&1";
    if (std::system (command.c_str()) == 0)
        return "";
    std::ifstream in (log);
    std::stringstream said;
    said << in.rdbuf();
    return "renderer failed: " + command + "\n" + said.str();
}

std::vector<std::uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The processor's state block as the renderer saves it, for the given renderer settings.
std::vector<std::uint8_t> rendererState (const BuiltProduct& product, std::vector<std::string> settings, const WorkFolder& work)
{
    const auto file = work.file ("state.bin");
    settings.insert (settings.end(), { "--state-out", file });
    const auto problem = runRenderer (product, settings, work);
    EXPECT_EQ (problem, "");
    return readBytes (file);
}

class Clap : public testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        library = std::make_unique<Library> (product().clapFile);
        ASSERT_EQ (library->error(), "") << product().clapFile;
    }

    const BuiltProduct& product() const { return productNamed (GetParam()); }
    const pelloric::ProductConfig& row() const { return pelloric::config()[(size_t) product().index]; }

    std::unique_ptr<Instance> create()
    {
        auto instance = std::make_unique<Instance> (*library, product().clapId);
        EXPECT_TRUE (instance->created());
        if (instance->created())
        {
            EXPECT_NE (instance->params(), nullptr);
            EXPECT_NE (instance->state(), nullptr);
            EXPECT_NE (instance->audioPorts(), nullptr);
        }
        return instance;
    }

    static void expectWellBehaved (Instance& instance)
    {
        EXPECT_TRUE (instance.callbacks().pluginMisbehaviour.empty()) << instance.callbacks().pluginMisbehaviour.front();
        EXPECT_TRUE (instance.callbacks().hostMisbehaviour.empty()) << instance.callbacks().hostMisbehaviour.front();
    }

    std::unique_ptr<Library> library;
};

INSTANTIATE_TEST_SUITE_P (AllBuilds, Clap, testing::ValuesIn (builtProductNames()),
                          [] (const testing::TestParamInfo<std::string>& built) { return built.param; });

TEST_P (Clap, DescribesItselfAsTheOtherFormatsDo)
{
    const auto* factory = library->factory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, product().clapId);
    EXPECT_STREQ (d->name, row().name);
    EXPECT_STREQ (d->vendor, companyName);
    EXPECT_STREQ (d->url, companyWebsite);
    EXPECT_STREQ (d->version, projectVersion);

    std::vector<std::string> features;
    for (auto f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    std::vector<std::string> expected { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO };
    for (const auto* f : product().kindFeatures)
        if (f != nullptr)
            expected.emplace_back (f);
    EXPECT_EQ (features, expected);
}

TEST_P (Clap, RefusesAnotherId)
{
    const auto* factory = library->factory();
    const auto otherId = std::string (product().clapId) + ".other";
    Host host;
    EXPECT_EQ (factory->create_plugin (factory, &host.host, otherId.c_str()), nullptr);
}

TEST_P (Clap, OffersOneStereoPortEachWay)
{
    auto instance = create();
    ASSERT_TRUE (instance->created());
    const auto* ports = instance->audioPorts();
    for (bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (instance->get(), isInput), 1u);
        clap_audio_port_info info {};
        ASSERT_TRUE (ports->get (instance->get(), 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID);
    }
}

TEST_P (Clap, ParametersAreTheProductsThreeKnobs)
{
    auto instance = create();
    ASSERT_TRUE (instance->created());
    const auto* params = instance->params();
    const auto* plugin = instance->get();
    ASSERT_EQ (params->count (plugin), numParameters);

    const auto& preset0 = presetTable (product().index)[0];
    for (std::uint32_t i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE ("p" + std::to_string (i + 1));
        clap_param_info info {};
        ASSERT_TRUE (params->get_info (plugin, i, &info));
        EXPECT_EQ (info.id, parameterId (i));
        EXPECT_STREQ (info.name, row().parameterNames[i]);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_NEAR (info.default_value, parameterDefault, valueTolerance);
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // A new instance starts on the first factory preset, as in the other formats.
        EXPECT_FLOAT_EQ ((float) instance->parameterValue (info.id), preset0[i]);

        const struct
        {
            double value;
            const char* text;
        } texts[] = { { 0.0, "0.0000000" }, { 0.45, "0.4500000" }, { 1.0, "1.0000000" }, { 0.123, "0.1230000" } };
        for (const auto& t : texts)
        {
            char shown[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (params->value_to_text (plugin, info.id, t.value, shown, sizeof (shown)));
            EXPECT_STREQ (shown, t.text);
            double back = -1.0;
            ASSERT_TRUE (params->text_to_value (plugin, info.id, shown, &back));
            EXPECT_NEAR (back, t.value, textRoundTripTolerance);
        }
    }

    // An id the plug-in never gave out is refused, not looked up.
    const clap_id unknown = unknownParameterId();
    double value = 0.0;
    char shown[CLAP_NAME_SIZE] {};
    EXPECT_FALSE (params->get_value (plugin, unknown, &value));
    EXPECT_FALSE (params->value_to_text (plugin, unknown, 0.5, shown, sizeof (shown)));
    EXPECT_FALSE (params->text_to_value (plugin, unknown, "0.5", &value));
    clap_param_info info {};
    EXPECT_FALSE (params->get_info (plugin, numParameters, &info));
}

// The renderer drives the same processor directly; a CLAP host must hear exactly the same.
TEST_P (Clap, MatchesTheRendererSampleForSample)
{
    enum class Settings
    {
        none,           // the first factory preset, as created
        presetByState,  // renderer --preset N; the host restores the renderer's saved state before activating
        valuesByFlush,  // renderer --p1 --p2 --p3; the host sets them through params flush before activating
    };
    const struct
    {
        int channels;
        int blockSize;
        Settings settings;
        int preset;
    } cases[] = {
        { 2, 512, Settings::none, 0 },
        { 2, 100, Settings::presetByState, 3 },
        { 2, 1, Settings::presetByState, 6 },
        { 2, 4096, Settings::valuesByFlush, 0 },
        { 2, 64, Settings::valuesByFlush, 0 },
        // One channel: the wrapper offers only its stereo port, but a host may hand it a single
        // channel, and then hears what the renderer makes of a mono file.
        { 1, 256, Settings::none, 0 },
        { 1, 333, Settings::presetByState, 7 },
    };
    const std::array<double, numParameters> values { 0.17, 0.83, 0.66 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channels " + std::to_string (c.channels) + ", block " + std::to_string (c.blockSize) + ", settings "
                      + std::to_string ((int) c.settings) + ", preset " + std::to_string (c.preset));
        WorkFolder work;
        const auto input = testSignal (c.channels, (int) (renderSeconds * sampleRate) + extraFrames, 11);
        ASSERT_TRUE (writeFloatWav (work.file ("in.wav"), input, (std::uint32_t) sampleRate));

        std::vector<std::string> settings;
        if (c.settings == Settings::presetByState)
            settings = { "--preset", std::to_string (c.preset) };
        if (c.settings == Settings::valuesByFlush)
            for (std::uint32_t i = 0; i < numParameters; ++i)
                settings.insert (settings.end(), { "--p" + std::to_string (i + 1), std::to_string (values[i]) });
        auto args = settings;
        args.insert (args.end(), { "--in", work.file ("in.wav"), "--out", work.file ("out.wav"), "--block",
                                   std::to_string (c.blockSize), "--tail", "0" });
        ASSERT_EQ (runRenderer (product(), args, work), "");
        const auto rendered = readFloatWav (work.file ("out.wav"));
        ASSERT_EQ (rendered.size(), input.size());

        auto instance = create();
        ASSERT_TRUE (instance->created());
        InputEvents events;
        for (std::uint32_t i = 0; i < numParameters; ++i)
            events.addParameter (parameterId (i), values[i], 0);
        if (c.settings == Settings::presetByState)
        {
            ASSERT_TRUE (instance->loadState (rendererState (product(), settings, work)));
        }
        if (c.settings == Settings::valuesByFlush)
            instance->flushParameters (events);
        ASSERT_TRUE (instance->activate (sampleRate, (std::uint32_t) c.blockSize));
        ASSERT_TRUE (instance->startProcessing());
        const auto hosted = instance->render (input, c.blockSize);

        const auto difference = firstDifference (rendered, hosted);
        EXPECT_EQ (difference, -1) << "first differing frame " << difference << ": renderer "
                                   << (difference >= 0 ? rendered[0][(size_t) difference] : 0.0f) << ", host "
                                   << (difference >= 0 ? hosted[0][(size_t) difference] : 0.0f);
        expectWellBehaved (*instance);
    }
}

TEST_P (Clap, AutomationEventsReachTheAudioFromTheirBlock)
{
    const int blocks = 60;
    const int automatedBlock = 20;
    const auto input = testSignal (2, blocks * defaultBlockSize, 7);

    auto renderWith = [&] (clap_id id, double value, double* valueAfter)
    {
        auto instance = create();
        EXPECT_TRUE (instance->activate (sampleRate, defaultBlockSize));
        instance->startProcessing();
        struct Context
        {
            clap_id id;
            double value;
        } context { id, value };
        auto out = instance->render (input, defaultBlockSize, [] (std::int64_t frame, InputEvents& events, void* ctx)
        {
            const auto& cx = *static_cast<Context*> (ctx);
            if (frame == automatedBlock * defaultBlockSize)
                events.addParameter (cx.id, cx.value, 0);
        }, &context);
        if (valueAfter != nullptr)
            *valueAfter = instance->parameterValue (id);
        expectWellBehaved (*instance);
        return out;
    };

    // No automation at all: an event for an id the plug-in never gave out changes nothing.
    const auto plain = renderWith (unknownParameterId(), 0.9, nullptr);
    const auto& preset0 = presetTable (product().index)[0];
    for (std::uint32_t k = 0; k < numParameters; ++k)
    {
        SCOPED_TRACE ("p" + std::to_string (k + 1));
        const double target = preset0[k] < 0.5f ? 0.95 : 0.05;
        double after = -1.0;
        const auto automated = renderWith (parameterId (k), target, &after);
        const auto difference = firstDifference (plain, automated);
        EXPECT_GE (difference, automatedBlock * defaultBlockSize) << "audio changed before the automation";
        EXPECT_NE (difference, -1) << "the automation never reached the audio";
        EXPECT_NEAR (after, target, valueTolerance);
    }
    EXPECT_TRUE (allFinite (plain));
    EXPECT_EQ (firstDifference (plain, renderWith (unknownParameterId(), 0.1, nullptr)), -1);
}

TEST_P (Clap, StateRestoresIntoAFreshInstanceAndSavesIdentically)
{
    auto source = create();
    ASSERT_TRUE (source->created());
    InputEvents edits;
    const std::array<double, numParameters> values { 0.91, 0.123, 0.5 };
    for (std::uint32_t i = 0; i < numParameters; ++i)
        edits.addParameter (parameterId (i), values[i], 0);
    source->flushParameters (edits);
    const auto saved = source->saveState();
    ASSERT_FALSE (saved.empty());

    // One byte per read as well as whole pages: a host's stream may hand over any amount.
    for (const std::size_t chunk : { (std::size_t) 1, Instance::pageBytes })
    {
        SCOPED_TRACE ("reads of " + std::to_string (chunk));
        auto fresh = create();
        ASSERT_TRUE (fresh->loadState (saved, chunk));
        for (std::uint32_t i = 0; i < numParameters; ++i)
            EXPECT_FLOAT_EQ ((float) fresh->parameterValue (parameterId (i)), (float) values[i]) << "p" << i + 1;
        EXPECT_EQ (fresh->saveState(), saved) << "saved, restored and saved again must be byte-identical";
        expectWellBehaved (*fresh);
    }

    // While active too, as when a host restores a project that is already playing.
    auto playing = create();
    ASSERT_TRUE (playing->activate (sampleRate, defaultBlockSize));
    ASSERT_TRUE (playing->loadState (saved));
    EXPECT_EQ (playing->saveState(), saved);
}

// Settings that are not a state block are refused whole; the instance keeps what it had.
TEST_P (Clap, BrokenStateChangesNothing)
{
    auto instance = create();
    ASSERT_TRUE (instance->created());
    const auto before = instance->saveState();
    auto truncated = before;
    truncated.resize (truncated.size() / 2);
    const std::string text = "<Pelloric><PARAM id=\"p1\" value=\"0.99\"/></Pelloric>"; // no block header
    const std::vector<std::vector<std::uint8_t>> broken {
        {},
        truncated,
        std::vector<std::uint8_t> (text.begin(), text.end()),
        std::vector<std::uint8_t> (64, 0xFF),
    };
    for (size_t k = 0; k < broken.size(); ++k)
    {
        SCOPED_TRACE ("case " + std::to_string (k));
        // Only an empty stream is reported: the processor's restore returns nothing the wrapper could pass on.
        const bool reported = instance->loadState (broken[k]);
        if (broken[k].empty())
        {
            EXPECT_FALSE (reported);
        }
        EXPECT_EQ (instance->saveState(), before);
    }
}

// Every factory preset reaches a CLAP host through the state the other formats save: the
// processor's own block, which the renderer writes with --state-out. The VST3 saves that block
// followed by a trailer of JUCE's own (its bypass record), which the block's length prefix lets
// the processor ignore; so a state moves between the VST3 and the CLAP either way.
TEST_P (Clap, FactoryPresetsMoveBetweenTheVst3AndTheClapThroughTheSharedBlock)
{
    WorkFolder work;
    const auto& presets = presetTable (product().index);
    for (int n = 0; n < numFactoryPresets; ++n)
    {
        SCOPED_TRACE (std::string ("preset ") + std::to_string (n) + " " + row().presetNames[(size_t) n]);
        const auto block = rendererState (product(), { "--preset", std::to_string (n) }, work);
        ASSERT_FALSE (block.empty());
        const auto fromVst3 = vst3SaveAfterRestoring (product().vst3File, block);
        ASSERT_EQ (fromVst3.error, "");
        ASSERT_GT (fromVst3.saved.size(), block.size());
        EXPECT_TRUE (std::equal (block.begin(), block.end(), fromVst3.saved.begin())) << "the VST3 saves the processor's block first";

        for (const auto* stored : std::array<const std::vector<std::uint8_t>*, 2> { &block, &fromVst3.saved })
        {
            SCOPED_TRACE (stored == &block ? "the processor's block" : "the VST3's state");
            auto instance = create();
            ASSERT_TRUE (instance->loadState (*stored));
            for (std::uint32_t i = 0; i < numParameters; ++i)
                EXPECT_FLOAT_EQ ((float) instance->parameterValue (parameterId (i)), presets[(size_t) n][i]) << "p" << i + 1;
            EXPECT_EQ (instance->saveState(), block) << "the CLAP saves the processor's block as it is";
        }
    }

    // And back: an edit made in the CLAP restores into the VST3.
    auto instance = create();
    InputEvents edit;
    edit.addParameter (parameterId (2), 0.321, 0);
    instance->flushParameters (edit);
    const auto fromClap = instance->saveState();
    const auto intoVst3 = vst3SaveAfterRestoring (product().vst3File, fromClap);
    ASSERT_EQ (intoVst3.error, "");
    ASSERT_GT (intoVst3.saved.size(), fromClap.size());
    EXPECT_TRUE (std::equal (fromClap.begin(), fromClap.end(), intoVst3.saved.begin()));
}

TEST_P (Clap, SurvivesActivationCyclesAndEmptyBlocks)
{
    const struct
    {
        double rate;
        std::uint32_t maxFrames;
    } cycles[] = { { 44100.0, 512 }, { 96000.0, 1 }, { 22050.0, 4096 }, { 48000.0, 64 }, { 192000.0, 333 }, { 8000.0, 2048 } };
    const auto input = testSignal (2, (int) (0.25 * sampleRate), 5);

    auto instance = create();
    ASSERT_TRUE (instance->created());
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cycles)
        {
            SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", max frames " + std::to_string (c.maxFrames));
            ASSERT_TRUE (instance->activate (c.rate, c.maxFrames));
            ASSERT_TRUE (instance->startProcessing());

            // A block of no frames still delivers its events.
            std::vector<float> l (1), r (1);
            std::vector<float*> ins { l.data(), r.data() }, outs { l.data(), r.data() };
            InputEvents events;
            const double value = 0.25 + 0.1 * round;
            events.addParameter (parameterId (1), value, 0);
            EXPECT_EQ (instance->process (ins, outs, 0, events, 0), CLAP_PROCESS_CONTINUE);
            EXPECT_NEAR (instance->parameterValue (parameterId (1)), value, valueTolerance);

            const auto out = instance->render (input, (int) c.maxFrames);
            EXPECT_TRUE (allFinite (out));
            instance->stopProcessing();
            instance->deactivate();
        }

    // Activated again at the first settings, it sounds as a fresh instance does: nothing of the
    // earlier runs is left in it.
    auto fresh = create();
    for (auto* i : { instance.get(), fresh.get() })
    {
        InputEvents same;
        same.addParameter (parameterId (1), 0.6, 0);
        i->flushParameters (same);
        ASSERT_TRUE (i->activate (cycles[0].rate, cycles[0].maxFrames));
        i->startProcessing();
    }
    EXPECT_EQ (firstDifference (instance->render (input, (int) cycles[0].maxFrames), fresh->render (input, (int) cycles[0].maxFrames)), -1);
    expectWellBehaved (*instance);
}

// In place, as hosts that hand the same buffers for input and output do.
TEST_P (Clap, ProcessesInPlaceAsOutOfPlace)
{
    const auto input = testSignal (2, 8 * defaultBlockSize, 9);
    auto outOfPlace = create();
    ASSERT_TRUE (outOfPlace->activate (sampleRate, defaultBlockSize));
    outOfPlace->startProcessing();
    const auto expected = outOfPlace->render (input, defaultBlockSize);

    auto inPlace = create();
    ASSERT_TRUE (inPlace->activate (sampleRate, defaultBlockSize));
    inPlace->startProcessing();
    auto buffers = input;
    InputEvents none;
    for (size_t start = 0; start < input[0].size(); start += defaultBlockSize)
    {
        std::vector<float*> io { buffers[0].data() + start, buffers[1].data() + start };
        inPlace->process (io, io, defaultBlockSize, none, (std::int64_t) start);
    }
    EXPECT_EQ (firstDifference (expected, buffers), -1);
}
} // namespace
