/*
 * Checks what a PelloricProcessor shows a host: its name, tail length, MIDI flags, three float
 * parameters, the bus layouts it accepts, and how programs are clamped, named and applied. The
 * program tests rely on setCurrentProgram writing preset values into the parameters and raising
 * parametersJumped. prepareToPlay clears that flag, and the next processBlock consumes it to start
 * FadeOut.
 */
#include "TestSupport.h"

TEST (Processor, ShowsTheBuildsProductToTheHost)
{
    PelloricProcessor p;
    const auto expected = test::expectedProduct();

    EXPECT_EQ (p.getName(), expected.name);
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());

    const auto& parameters = p.getParameters();
    // Exactly three parameters, with IDs p1 to p3, each ranging from 0 to 1 with a default of
    // 0.45.
    ASSERT_EQ (parameters.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), "p" + juce::String (i + 1));
        EXPECT_EQ (parameter->getName (100), expected.parameterNames[(size_t) i]);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(), 0.45f);
        EXPECT_EQ (parameter->range.start, 0.0f);
        EXPECT_EQ (parameter->range.end, 1.0f);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST (Processor, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool hasInputBus, accepted;
    };
    // Only equal mono or equal stereo pairs pass; a mismatch, a missing input bus and 5.1 are all
    // refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, true },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), true, false },
        { Set::stereo(), Set::mono(), true, false },
        { {}, Set::stereo(), false, false },
        { Set::create5point1(), Set::create5point1(), true, false },
    };

    PelloricProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInputBus)
            layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, NewInstanceHoldsPresetZeroWhileDefaultsStayAt045)
{
    PelloricProcessor p;
    const auto expected = test::expectedProduct();
    // The constructor loads preset 0, so the values differ from the 0.45 defaults and the jump is
    // already raised.
    EXPECT_EQ (test::parameterValues (p), expected.preset0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.parametersJumped.load());

    auto* parameter = p.apvts.getParameter ("p1");
    // Values are shown to seven decimals.
    EXPECT_EQ (parameter->getText (0.45f, 100), "0.4500000");
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(), 0.45f);
}

TEST (Processor, ProgramsAreClampedAndNamedFromTheRow)
{
    PelloricProcessor p;
    const auto expected = test::expectedProduct();
    EXPECT_EQ (p.getNumPrograms(), 8);

    // Program numbers are clamped to 0..7, so -1 loads preset 0 and 12 loads preset 7.
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (test::parameterValues (p), expected.preset0);

    p.setCurrentProgram (12);
    EXPECT_EQ (p.getCurrentProgram(), 7);
    // getProgramName clamps the same way: 9 names the last preset and -4 names preset 0.
    EXPECT_EQ (p.getProgramName (9), expected.lastPresetName);
    EXPECT_EQ (p.getProgramName (7), expected.lastPresetName);
    EXPECT_EQ (p.getProgramName (-4), p.getProgramName (0));

    // Renaming is ignored, because the names come from the preset row.
    p.changeProgramName (0, "renamed");
    EXPECT_NE (p.getProgramName (0), "renamed");
}

TEST (Processor, ProgramChangeSetsValuesAndStartsTheTransitionAtTheNextBlock)
{
    PelloricProcessor p;
    p.prepareToPlay (48000.0, 512);
    // prepareToPlay clears the jump the constructor raised.
    EXPECT_FALSE (p.parametersJumped.load());

    p.setCurrentProgram (3);
    EXPECT_EQ (test::parameterValues (p), test::expectedProduct().preset3);
    EXPECT_TRUE (p.parametersJumped.load());

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_FALSE (p.parametersJumped.load());
    EXPECT_EQ (p.transitionState, pelloric::FadeOut);
}

TEST (Processor, ReleaseResourcesKeepsEngineMemory)
{
    PelloricProcessor p;
    p.prepareToPlay (48000.0, 256);
    // releaseResources keeps the 312000-sample lines, so a block after it still renders without
    // another prepare.
    p.releaseResources();
    ASSERT_EQ (p.dsp.delayLines.size(), 2u);
    EXPECT_EQ (p.dsp.delayLines[0].size(), 312000u);

    juce::AudioBuffer<float> buffer (2, 256);
    test::fillNoise (buffer, 0.1f, 7);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
}
