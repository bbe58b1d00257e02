// The built VST3 and LV2 bundles of every product, loaded and driven the way a host does.

#include "../support/BareXServer.h"
#include "HostedSupport.h"
#include "ProductTraits.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace hosted;

namespace
{
constexpr float parameterDefault = 0.45f;
// Seven decimal places in the plug-in's texts; an LV2 host may show fewer.
constexpr float textReadBackTolerance = 1.0e-4f;
constexpr int transitionBlockSize = 256;
constexpr double fadeOutSeconds = 0.025;
constexpr double holdSeconds = 0.095;
constexpr double fadeInSeconds = 0.075;
constexpr float quietNoiseLevel = 0.3f; // below the output knee, so a dry sample leaves unchanged
constexpr int rendererTimeoutMs = 60000;
constexpr double renderSeconds = 1.5;
constexpr int editorCycles = 20;
constexpr int editorShowMilliseconds = 20;

const pelloric::PresetTable& presetTable (const Target& target)
{
    // The products this build makes; any other row has no preset table compiled in.
    switch (target.product->index)
    {
        case 1: return pelloric::ProductTraits<1>::presetValues;
        case 2: return pelloric::ProductTraits<2>::presetValues;
        case 4: return pelloric::ProductTraits<4>::presetValues;
        default: ADD_FAILURE() << "no preset table for row " << target.product->index; return pelloric::ProductTraits<2>::presetValues;
    }
}

std::unique_ptr<juce::AudioPluginInstance> prepared (const Target& target, const juce::AudioChannelSet& layout, int blockSize)
{
    auto instance = load (target, defaultSampleRate, blockSize);
    if (instance == nullptr)
        return nullptr;
    EXPECT_TRUE (setLayout (*instance, layout)) << layout.getDescription();
    instance->prepareToPlay (defaultSampleRate, blockSize);
    return instance;
}

class Hosted : public testing::TestWithParam<Target>
{
};

INSTANTIATE_TEST_SUITE_P (AllBuilds, Hosted, testing::ValuesIn (allTargets()), TargetName());

// Runs every message already posted.
void runPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    while (! reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// JUCE's X embedding, which its LV2 host puts editors in, answers an embedded window's
// reconfiguration with a posted call holding a raw pointer to the embedding (still so in JUCE 8);
// one still queued when the editor goes reads freed memory
// (AddressSanitizer catches it). Such a call can resize the window again, and under load the
// server's reports come late. So before an editor is deleted, rounds of reading its window events
// (test::wakeWindowEvents) and running the calls they posted go on until two rounds in a row see
// no reconfiguration.
void settleWindows (juce::Component& window)
{
    constexpr int quietRoundsNeeded = 2;
    constexpr int maxRounds = 200;
    test::watchWindowTree (window.getWindowHandle());
    int quietRounds = 0;
    for (int round = 0; round < maxRounds && quietRounds < quietRoundsNeeded; ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorShowMilliseconds);
        test::wakeWindowEvents (window.getWindowHandle());
        runPostedMessages();
        quietRounds = test::takeReconfigurations() == 0 ? quietRounds + 1 : 0;
    }
}
} // namespace

TEST_P (Hosted, ShowsItsNameParametersAndPrograms)
{
    const auto target = GetParam();
    auto instance = load (target);
    ASSERT_NE (instance, nullptr);
    const auto& row = target.row();

    EXPECT_EQ (instance->getName(), row.name);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());

    const auto parameters = productParameters (*instance);
    ASSERT_EQ (parameters.size(), (size_t) numProductParameters);
    for (int i = 0; i < numProductParameters; ++i)
    {
        auto& p = *parameters[(size_t) i];
        EXPECT_EQ (p.getName (textLength), juce::String (row.parameterNames[(size_t) i]));
        EXPECT_FLOAT_EQ (p.getDefaultValue(), parameterDefault) << p.getName (textLength);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isDiscrete());

        // Each value's text reads back as the value.
        for (float value : { 0.0f, parameterDefault, 0.123f, 1.0f })
            EXPECT_NEAR (p.getValueForText (p.getText (value, textLength)), value, textReadBackTolerance) << p.getText (value, textLength);
    }

    // VST3 shows the plug-in's own texts; an LV2 host formats the number itself.
    if (target.format == Format::vst3)
    {
        const struct
        {
            float value;
            const char* text;
        } texts[] = { { 0.0f, "0.0000000" }, { parameterDefault, "0.4500000" }, { 1.0f, "1.0000000" }, { 0.123f, "0.1230000" } };
        for (const auto& t : texts)
            EXPECT_EQ (parameters[0]->getText (t.value, textLength), t.text);
    }

    ASSERT_EQ (instance->getNumPrograms(), numFactoryPrograms);
    const auto& presets = presetTable (target);
    instance->prepareToPlay (defaultSampleRate, defaultBlockSize);
    for (int k = 0; k < numFactoryPrograms; ++k)
    {
        const juce::String name (row.presetNames[(size_t) k]);
        SCOPED_TRACE (name);
        const int index = programNamed (*instance, name);
        ASSERT_GE (index, 0) << "no program of that name";
        if (target.format == Format::vst3)
        {
            EXPECT_EQ (index, k) << "VST3 lists the programs in the plug-in's order";
        }

        instance->setCurrentProgram (index);
        settle (*instance);
        EXPECT_EQ (instance->getCurrentProgram(), index);
        const auto values = storedParameterValues (*instance, target.format);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], presets[(size_t) k][i]) << "p" << i + 1;
        const auto state = storedPluginState (*instance, target.format);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getIntAttribute ("program", -1), k);
    }
}

TEST_P (Hosted, OffersMonoAndStereoOnly)
{
    const auto target = GetParam();
    auto instance = load (target);
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    // JUCE's LV2 wrapper declares fixed ports for the default layout, so LV2 offers stereo only.
    const struct
    {
        Set in, out;
        bool vst3Accepts, lv2Accepts;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::mono(), true, false },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::create5point1(), Set::create5point1(), false, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), target.format == Format::vst3 ? c.vst3Accepts : c.lv2Accepts)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P (Hosted, StateRestoresIntoAFreshInstanceAndSavesIdentically)
{
    const auto target = GetParam();
    auto source = load (target);
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (defaultSampleRate, defaultBlockSize);
    const int program = 5;
    const float edited = 0.123f;
    source->setCurrentProgram (programNamed (*source, target.row().presetNames[program]));
    // On Linux JUCE's VST3 wrapper reports the program's values through the next block; a host
    // edit made before that block would be overwritten by them.
    settle (*source);
    setParameter (*productParameters (*source)[1], edited);
    settle (*source);
    const auto saved = stateOf (*source);
    ASSERT_GT (saved.getSize(), 0u);

    auto fresh = load (target);
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (defaultSampleRate, defaultBlockSize);
    restore (*fresh, saved);
    settle (*fresh);

    const auto expected = storedParameterValues (*source, target.format);
    const auto restored = storedParameterValues (*fresh, target.format);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (restored[i], expected[i]) << "p" << i + 1;
    EXPECT_FLOAT_EQ (restored[1], edited);
    EXPECT_EQ (storedPluginState (*fresh, target.format)->getIntAttribute ("program", -1), program);
    EXPECT_EQ (stateOf (*fresh), saved) << "saved, restored and saved again must be byte-identical";
}

TEST_P (Hosted, RefusedStateLeavesSettingsAndSoundIntact)
{
    const auto target = GetParam();
    auto instance = prepared (target, juce::AudioChannelSet::stereo(), defaultBlockSize);
    ASSERT_NE (instance, nullptr);
    settle (*instance);
    const auto hostState = stateOf (*instance);
    const auto before = storedParameterValues (*instance, target.format);

    const auto block = [] (const juce::String& text)
    {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), b);
        return b;
    };
    // What the plug-in accepts arrives, so a refusal below is the plug-in's own.
    restore (*instance, withPluginState (hostState, target.format, block ("<Pelloric program=\"2\"><PARAM id=\"p1\" value=\"0.77\"/></Pelloric>")));
    settle (*instance);
    ASSERT_FLOAT_EQ (storedParameterValues (*instance, target.format)[0], 0.77f);
    restore (*instance, hostState);
    settle (*instance);

    // A parameter given twice, the second not a number, and a program beyond int: this crashed
    // two of the products.
    restore (*instance, withPluginState (hostState, target.format,
                                         block ("<Pelloric program=\"99999999999999999998\"><PARAM id=\"p2\" value=\"1e400\"/>"
                                                "<PARAM id=\"p2\" value=\"nan\"/><PARAM id=\"p3\" value=\"-inf\"/></Pelloric>")));
    settle (*instance);
    EXPECT_EQ (storedParameterValues (*instance, target.format), before);
    EXPECT_EQ (storedPluginState (*instance, target.format)->getIntAttribute ("program", -1), 0);
    auto output = noise (2, 20 * defaultBlockSize, quietNoiseLevel, 4);
    processInBlocks (*instance, output, defaultBlockSize);
    EXPECT_EQ (outputProblem (output), "");
}

// A host keeps one state block and may hand it to another product of the family. VST3 carries the
// plug-in's own block; an LV2 host stores it under the plug-in's URI, so it cannot cross products.
TEST (HostedAcrossProducts, StateFromOneProductRestoresIntoEveryOther)
{
    const auto targets = targetsIn (Format::vst3);
    for (const auto& from : targets)
        for (const auto& to : targets)
        {
            if (from.product == to.product)
                continue;
            SCOPED_TRACE (from.label() + " -> " + to.label());
            auto source = load (from);
            auto destination = load (to);
            ASSERT_TRUE (source != nullptr && destination != nullptr);
            const std::array<float, numProductParameters> values { 0.11f, 0.52f, 0.93f };
            const auto parameters = productParameters (*source);
            for (size_t i = 0; i < values.size(); ++i)
                setParameter (*parameters[i], values[i]);

            restore (*destination, stateOf (*source));
            const auto restored = storedParameterValues (*destination, Format::vst3);
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_FLOAT_EQ (restored[i], values[i]) << "p" << i + 1;
        }
}

TEST_P (Hosted, AutomationOfEachParameterReachesTheAudio)
{
    const auto target = GetParam();
    const int blocks = 60;
    const int automatedBlock = 20;
    const auto input = testSignal (2, blocks * defaultBlockSize, defaultSampleRate, 7);

    for (int k = 0; k < numProductParameters; ++k)
    {
        SCOPED_TRACE ("parameter " + std::to_string (k + 1));
        auto plain = prepared (target, juce::AudioChannelSet::stereo(), defaultBlockSize);
        auto automated = prepared (target, juce::AudioChannelSet::stereo(), defaultBlockSize);
        ASSERT_TRUE (plain != nullptr && automated != nullptr);

        auto plainOut = input;
        auto automatedOut = input;
        processInBlocks (*plain, plainOut, defaultBlockSize);

        juce::AudioBuffer<float> head (automatedOut.getArrayOfWritePointers(), 2, automatedBlock * defaultBlockSize);
        processInBlocks (*automated, head, defaultBlockSize);
        auto& parameter = *productParameters (*automated)[(size_t) k];
        const float target01 = parameter.getValue() < 0.5f ? 0.95f : 0.05f;
        setParameter (parameter, target01);
        juce::AudioBuffer<float> rest (automatedOut.getArrayOfWritePointers(), 2, automatedBlock * defaultBlockSize,
                                       automatedOut.getNumSamples() - automatedBlock * defaultBlockSize);
        processInBlocks (*automated, rest, defaultBlockSize);

        const int difference = firstDifference (plainOut, automatedOut);
        EXPECT_GE (difference, automatedBlock * defaultBlockSize) << "audio changed before the automation";
        EXPECT_NE (difference, -1) << "the automation never reached the audio";
        EXPECT_FLOAT_EQ (storedParameterValues (*automated, target.format)[(size_t) k], target01);
    }
}

TEST_P (Hosted, ProgramChangeFadesToDryAndBack)
{
    const auto target = GetParam();
    const int warmUpBlocks = 40;
    const int afterBlocks = 50; // past the whole transition
    const auto fadeOut = (int) std::lround (defaultSampleRate * fadeOutSeconds);
    const auto hold = (int) std::lround (defaultSampleRate * holdSeconds);
    const auto fadeIn = (int) std::lround (defaultSampleRate * fadeInSeconds);

    for (bool change : { false, true })
    {
        SCOPED_TRACE (change ? "with a program change" : "without");
        auto instance = prepared (target, juce::AudioChannelSet::stereo(), transitionBlockSize);
        ASSERT_NE (instance, nullptr);
        auto warmUp = noise (2, warmUpBlocks * transitionBlockSize, quietNoiseLevel, 1);
        processInBlocks (*instance, warmUp, transitionBlockSize);

        if (change)
            instance->setCurrentProgram ((instance->getCurrentProgram() + 3) % numFactoryPrograms);

        const auto input = noise (2, afterBlocks * transitionBlockSize, quietNoiseLevel, 2);
        auto output = input;
        processInBlocks (*instance, output, transitionBlockSize);

        // During the hold the output is the dry input, sample for sample.
        int dry = 0;
        for (int i = fadeOut; i < fadeOut + hold; ++i)
            if (output.getSample (0, i) == input.getSample (0, i) && output.getSample (1, i) == input.getSample (1, i))
                ++dry;
        if (change)
            EXPECT_EQ (dry, hold);
        else
            EXPECT_LT (dry, hold / 2) << "the effect passes the input through unchanged: the check proves nothing";
        // And the processed signal is back once the fade-in is over: a dry output after it
        // would pass any check of the first samples, which the fade-out already changes.
        int dryAfter = 0;
        const int processedFrom = fadeOut + hold + fadeIn;
        for (int i = processedFrom; i < output.getNumSamples(); ++i)
            if (output.getSample (0, i) == input.getSample (0, i) && output.getSample (1, i) == input.getSample (1, i))
                ++dryAfter;
        EXPECT_LT (dryAfter, (output.getNumSamples() - processedFrom) / 2) << "the output stays dry";
        EXPECT_EQ (outputProblem (output), "");
    }
}

// The renderer drives the same processor directly; a host must hear exactly the same.
TEST_P (Hosted, MatchesTheRendererSampleForSample)
{
    const auto target = GetParam();
    // A program chosen before preparing starts clean; one chosen after runs the transition.
    // JUCE's LV2 host prepares by instantiating afresh and restoring the saved state, so an earlier
    // choice arrives as a state restore after preparing, which no renderer option reproduces.
    enum class ProgramChosen
    {
        beforePrepare,
        afterPrepare
    };
    const struct
    {
        int channels;
        int blockSize;
        int preset;
        ProgramChosen when;
    } cases[] = {
        { 2, 512, 3, ProgramChosen::beforePrepare },
        { 2, 100, 6, ProgramChosen::afterPrepare },
        { 1, 64, 7, ProgramChosen::beforePrepare },
        { 2, 1, 1, ProgramChosen::afterPrepare },
        { 2, 1024, 4, ProgramChosen::afterPrepare },
    };

    const auto work = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("renderer-" + target.label());
    ASSERT_TRUE (work.createDirectory());

    for (const auto& c : cases)
    {
        if (target.format == Format::lv2 && (c.channels == 1 || c.when == ProgramChosen::beforePrepare))
            continue; // stereo only, and every program choice comes after preparing
        SCOPED_TRACE ("channels " + std::to_string (c.channels) + ", block " + std::to_string (c.blockSize) + ", preset "
                      + std::to_string (c.preset));
        // Not a whole number of blocks, so the short last block is compared too.
        const auto input = testSignal (c.channels, (int) (renderSeconds * defaultSampleRate) + 37, defaultSampleRate, 3);
        const auto inFile = work.getChildFile ("in.wav");
        const auto outFile = work.getChildFile ("out.wav");
        outFile.deleteFile();
        {
            inFile.deleteFile();
            std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (inFile);
            const auto writer = juce::WavAudioFormat().createWriterFor (
                stream, juce::AudioFormatWriterOptions {}.withSampleRate (defaultSampleRate).withNumChannels (c.channels).withBitsPerSample (32));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
        }

        const bool transition = c.when == ProgramChosen::afterPrepare;
        juce::StringArray args { target.product->renderer, "--in", inFile.getFullPathName(), "--out", outFile.getFullPathName(),
                                 "--block", juce::String (c.blockSize), "--tail", "0" };
        args.addArray (transition ? juce::StringArray { "--program-change", "0:" + juce::String (c.preset) }
                                  : juce::StringArray { "--preset", juce::String (c.preset) });
        // JUCE's ChildProcess reports a child killed by a signal as exit 0.
        const auto rendererRun = runProgram (args, work.getChildFile ("renderer.log"), rendererTimeoutMs);
        ASSERT_TRUE (rendererRun.succeeded()) << rendererRun.describe();

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (outFile), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ ((int) reader->numChannels, c.channels);
        ASSERT_EQ ((int) reader->lengthInSamples, input.getNumSamples());
        juce::AudioBuffer<float> rendered (c.channels, input.getNumSamples());
        reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);

        auto instance = load (target, defaultSampleRate, c.blockSize);
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (setLayout (*instance, c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()));
        const int program = programNamed (*instance, target.row().presetNames[(size_t) c.preset]);
        if (c.when == ProgramChosen::beforePrepare)
            instance->setCurrentProgram (program);
        instance->prepareToPlay (defaultSampleRate, c.blockSize);
        if (c.when == ProgramChosen::afterPrepare)
            instance->setCurrentProgram (program);
        auto hostedOut = input;
        processInBlocks (*instance, hostedOut, c.blockSize);

        const int difference = firstDifference (rendered, hostedOut);
        EXPECT_EQ (difference, -1) << "first differing sample " << difference << ": renderer "
                                   << (difference >= 0 ? rendered.getSample (0, difference) : 0.0f) << ", host "
                                   << (difference >= 0 ? hostedOut.getSample (0, difference) : 0.0f);
    }
}

TEST_P (Hosted, EditorOpensAndClosesRepeatedly)
{
    const auto target = GetParam();
    test::prepareBareXServer();
    auto instance = prepared (target, juce::AudioChannelSet::stereo(), defaultBlockSize);
    ASSERT_NE (instance, nullptr);

    for (int cycle = 0; cycle < editorCycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "cycle " << cycle;
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (editorShowMilliseconds);
        // The window stays on the desktop until the editor is gone: a host detaches the plug-in's
        // view before destroying the window that holds it.
        editor->setVisible (false);
        settleWindows (*editor);
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }
    settle (*instance); // still processes after its windows came and went
}
