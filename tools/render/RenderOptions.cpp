/*
 * Parses the renderer's command line into RenderOptions and builds its help text.
 * parseRenderOptions reads arguments left to right, each option taking its value from the next
 * argument. It then checks that the options fit together and settles the output format and bit
 * depth, which depend on each other and on how the output is given. Every bad or conflicting
 * argument throws UsageError with a message naming the option. Preset and parameter names come
 * from the product row, so parsing and help follow the product being built.
 */
#include "RenderOptions.h"

#include "products/Product.h"

#include <thread>

namespace
{
constexpr int numPrograms = 8;
constexpr int maxJobs = 256;

double parseNumber (const juce::String& text, const juce::String& option)
{
    const auto trimmed = text.trim();
    // The character check comes first because getDoubleValue would read text such as "abc" as 0
    // instead of failing. Signs and exponents are let through, so "-2" and "1e-3" parse.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        throw UsageError ((option + " expects a number, got \"" + text + "\"").toStdString());
    return trimmed.getDoubleValue();
}

int parseInteger (const juce::String& text, const juce::String& option)
{
    const auto trimmed = text.trim();
    // The same check for whole numbers without the point or exponent, so "2.5" is refused rather
    // than cut to 2.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789-+"))
        throw UsageError ((option + " expects a whole number, got \"" + text + "\"").toStdString());
    return trimmed.getIntValue();
}

float parseParameterValue (const juce::String& text, const juce::String& option)
{
    const auto value = parseNumber (text, option);
    // Both ends count: 0 and 1 are accepted.
    if (value < 0.0 || value > 1.0)
        throw UsageError ((option + " must lie between 0 and 1, got " + text).toStdString());
    return static_cast<float> (value);
}

int parseProgram (const juce::String& text, const juce::String& option)
{
    // A preset name is tried first and must match exactly, case included. After that, only the
    // digits 0 to 7 are accepted, so "3" selects the fourth preset while "8" and "-1" reach the
    // error.
    const auto& names = pelloric::productRow().presetNames;
    for (int i = 0; i < numPrograms; ++i)
        if (text == names[(size_t) i])
            return i;

    if (text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty())
    {
        const auto index = text.getIntValue();
        if (index >= 0 && index < numPrograms)
            return index;
    }
    throw UsageError ((option + ": no factory preset \"" + text + "\" (use 0-7 or a name from --list-presets)").toStdString());
}

int parameterIndexFor (const juce::String& option)
{
    // Each of the three parameters answers to "--p1" to "--p3" and to "--" followed by its name
    // from the product row. A result of -1 means the option names no parameter.
    for (int i = 0; i < 3; ++i)
        if (option == "--p" + juce::String (i + 1) || option == juce::String ("--") + pelloric::productRow().parameterNames[(size_t) i])
            return i;
    return -1;
}
} // namespace

RenderOptions parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions options;
    // hardware_concurrency may report 0, which the clamp turns into one job; more than 256 cores
    // still gives 256.
    options.jobs = (int) juce::jlimit (1u, (unsigned) maxJobs, std::thread::hardware_concurrency());
    // Bits and format stay unset until every argument is read, because their defaults depend on
    // whether output goes to a directory or to one named file.
    std::optional<int> bits;
    std::optional<OutputFormat> format;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        // Takes the following argument and moves i past it, so a value such as "-0.5" is never
        // read as an option. An option given last throws instead.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw UsageError ((option + " needs a value").toStdString());
            return args[++i];
        };
        // Relative paths are resolved against the current directory at parse time.
        auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (value()); };

        if (option == "--help" || option == "-h")
            options.help = true;
        else if (option == "--in")
            options.inputs.push_back (file());
        else if (option == "--demo")
            options.demo = true;
        else if (option == "--out")
            options.output = file();
        else if (option == "--out-dir")
            options.outputDirectory = file();
        else if (option == "--format")
        {
            const auto name = value().toLowerCase();
            if (name != "wav" && name != "flac")
                throw UsageError ("--format must be wav or flac");
            format = name == "flac" ? OutputFormat::flac : OutputFormat::wav;
        }
        else if (option == "--bits")
        {
            bits = parseInteger (value(), option);
            // Accepted here for either format; whether the chosen format can hold this depth is
            // checked once the format is known.
            if (*bits != 16 && *bits != 24 && *bits != 32)
                throw UsageError ("--bits must be 16, 24 or 32");
        }
        else if (option == "--jobs")
        {
            options.jobs = parseInteger (value(), option);
            if (options.jobs < 1 || options.jobs > maxJobs)
                throw UsageError ("--jobs must lie between 1 and " + std::to_string (maxJobs));
        }
        else if (option == "--quiet")
            options.quiet = true;
        else if (option == "--preset")
            options.preset = parseProgram (value(), option);
        else if (const auto index = parameterIndexFor (option); index >= 0)
            options.parameters[(size_t) index] = parseParameterValue (value(), option);
        else if (option == "--block")
        {
            // 1 << 16 is 65536, the largest block allowed.
            options.blockSize = parseInteger (value(), option);
            if (options.blockSize < 1 || options.blockSize > 1 << 16)
                throw UsageError ("--block must lie between 1 and 65536");
        }
        else if (option == "--tail")
        {
            const auto seconds = parseNumber (value(), option);
            if (seconds < 0.0 || seconds > 600.0)
                throw UsageError ("--tail must lie between 0 and 600 seconds");
            options.tailSeconds = seconds;
        }
        else if (option == "--program-change")
        {
            const auto text = value();
            if (! text.containsChar (':'))
                throw UsageError ("--program-change expects SECONDS:N, got \"" + text.toStdString() + "\"");
            // Split at the first colon: "2.5:3" recalls preset 3 at 2.5 s, and the part after the
            // colon may also be a preset name.
            const auto seconds = parseNumber (text.upToFirstOccurrenceOf (":", false, false), option);
            if (seconds < 0.0)
                throw UsageError ("--program-change time must not be negative");
            options.programChanges.push_back ({ seconds, parseProgram (text.fromFirstOccurrenceOf (":", false, false), option) });
        }
        else if (option == "--state-in")
            options.stateIn = file();
        else if (option == "--state-out")
            options.stateOut = file();
        else if (option == "--list-presets")
            options.listPresets = true;
        else if (option == "--events")
            options.events = file();
        else if (option == "--snapshot")
            options.snapshot = file();
        else if (option == "--snapshot-at")
        {
            options.snapshotSeconds = parseNumber (value(), option);
            if (*options.snapshotSeconds < 0.0)
                throw UsageError ("--snapshot-at must not be negative");
        }
        // "--size" named the picture size before it became quendle's knob; where no knob takes it, it still does.
        else if (option == "--snapshot-size" || option == "--size")
        {
            const auto text = value();
            // Split at the first "x" in either case, so "1100x825" and "1100X825" both give 1100
            // by 825. With no "x", the height part is empty and parseInteger refuses it.
            const auto w = text.upToFirstOccurrenceOf ("x", false, true);
            const auto h = text.fromFirstOccurrenceOf ("x", false, true);
            options.snapshotWidth = parseInteger (w, option);
            options.snapshotHeight = parseInteger (h, option);
            if (options.snapshotWidth < 1 || options.snapshotHeight < 1 || options.snapshotWidth > 8192 || options.snapshotHeight > 8192)
                throw UsageError ((option + " expects WIDTHxHEIGHT, got \"" + text + "\"").toStdString());
        }
        else if (option == "--user-preset")
            options.userPreset = value();
        else if (option == "--save-user-preset")
        {
            options.saveUserPreset = value();
            // A name of only spaces is refused, but a valid name is stored as given, untrimmed.
            if (options.saveUserPreset.trim().isEmpty())
                throw UsageError ("--save-user-preset needs a name that is not blank");
        }
        else if (option == "--list-user-presets")
            options.listUserPresets = true;
        // Anything else that is not an option names an input file.
        else if (option.isNotEmpty() && ! option.startsWithChar ('-'))
            options.inputs.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (option));
        else
            throw UsageError (("unknown option \"" + option + "\" (see --help)").toStdString());
    }

    // The checks that compare options run only after the loop, so options may come in any order on
    // the command line.
    if (options.snapshotSeconds && options.snapshot == juce::File())
        throw UsageError ("--snapshot-at needs --snapshot FILE.png");
    if (options.demo && ! options.inputs.empty())
        throw UsageError ("give either --in FILE or --demo, not both");
    const bool toDirectory = options.outputDirectory != juce::File();
    if (toDirectory && options.output != juce::File())
        throw UsageError ("give either --out FILE or --out-dir DIR, not both");
    if (options.rendersAudio() && options.output == juce::File() && ! toDirectory)
        throw UsageError ("--out FILE is required when rendering");
    if (! options.rendersAudio() && (options.output != juce::File() || toDirectory))
        throw UsageError ("--out needs an input: --in FILE or --demo");
    if (! options.rendersAudio() && options.events != juce::File())
        throw UsageError ("--events needs a render: --in FILE or --demo with --out FILE");
    if (options.numRenders() > 1 && ! toDirectory)
        throw UsageError ("several inputs need --out-dir DIR, where each output is named after its input");
    if (format && ! toDirectory)
        throw UsageError ("--format goes with --out-dir; with --out, the file's extension chooses");
    // A directory of outputs takes --format or else WAV. A single output takes the format its file
    // name asks for, and other audio extensions such as ".mp3" are refused.
    if (toDirectory)
        options.format = format.value_or (OutputFormat::wav);
    else if (options.output != juce::File())
    {
        const auto named = outputFormatForName (options.output);
        if (! named)
            throw UsageError (("cannot write " + options.output.getFileName() + ": the output is WAV or FLAC (.wav or .flac)").toStdString());
        options.format = *named;
    }
    // The default depth follows the format (24 for FLAC, 32 for WAV), so a FLAC render without
    // --bits passes the check below, while "--bits 32" with FLAC fails it.
    options.bits = bits.value_or (defaultBitsFor (options.format));
    if (! canWriteBits (options.format, options.bits))
        throw UsageError ("--bits " + std::to_string (options.bits) + " is not possible in " + nameOf (options.format) + " (16 or 24)");
    // Each of these names one file or one preset name, so it is refused when more than one render
    // would produce it.
    if (options.numRenders() > 1)
        for (const auto& [given, name] : { std::pair { options.snapshot != juce::File(), "--snapshot" },
                                            std::pair { options.stateOut != juce::File(), "--state-out" },
                                            std::pair { options.saveUserPreset.isNotEmpty(), "--save-user-preset" },
                                            std::pair { options.events != juce::File(), "--events" } })
            if (given)
                throw UsageError (std::string (name) + " goes with a single input");
    // Listing presets, help, a snapshot, saving a user preset or writing state each count as work
    // without rendering. With none of them and no render, parsing fails.
    if (! options.rendersAudio() && ! options.listPresets && ! options.listUserPresets && ! options.help
        && options.snapshot == juce::File() && options.saveUserPreset.isEmpty() && options.stateOut == juce::File())
        throw UsageError ("nothing to do: give --in FILE or --demo with --out FILE (see --help)");

    return options;
}

juce::String renderUsage()
{
    // The product row supplies the program name and the three parameter options, so each product's
    // help names its own knobs.
    const auto& row = pelloric::productRow();
    juce::String text;
    text << "usage: " << row.name << "-render (--in FILE | --demo) --out FILE [options]\n"
         << "       " << row.name << "-render [options] --out-dir DIR FILE...\n"
         << "  --in FILE               input: WAV, AIFF, FLAC, Ogg Vorbis or MP3, mono or stereo, at its own\n"
         << "                          sample rate; repeat it, or name the files after the options, for several\n"
         << "  --demo                  the built-in phrase instead of a file\n"
         << "  --out FILE              output, FLAC if its name ends in .flac, otherwise WAV\n"
         << "  --out-dir DIR           one output per input in DIR, named after the input\n"
         << "  --format wav|flac       the outputs' format with --out-dir (default wav)\n"
         << "  --bits 16|24|32         output sample format (WAV: 32 = float, the default; FLAC: 16 or 24,\n"
         << "                          default 24)\n"
         << "  --jobs N                inputs rendered at once (default: one per core)\n"
         << "  --quiet                 no summary line\n"
         << "  --preset N|NAME         factory preset (default 0, as a new instance)\n"
         << "  --p1/--p2/--p3 VALUE    parameter value 0..1, also --" << row.parameterNames[0] << ", --"
         << row.parameterNames[1] << ", --" << row.parameterNames[2] << "\n"
         << "  --block N               block size (default 512)\n"
         << "  --tail SECONDS          silence appended to the input (default: the plug-in's tail)\n"
         << "  --program-change S:N    recall factory preset N at the first block at or after S seconds\n"
         << "  --state-in FILE         restore a host state block before preparing\n"
         << "  --state-out FILE        write the host state block after rendering\n"
         << "  --events FILE           write where velloway's fragments started, one \"fragment SECONDS\" a line\n"
         << "  --user-preset NAME      load a user preset before rendering\n"
         << "  --save-user-preset NAME save the settings rendered with as a user preset\n"
         << "  --list-presets          print the factory presets\n"
         << "  --list-user-presets     print the user presets\n"
         << "  --snapshot FILE.png     picture of the editor after rendering\n"
         << "  --snapshot-size WxH     the picture's size in pixels (default 1100x825)\n"
         << "  --snapshot-at SECONDS   take the picture at that point of the render instead\n";
    return text;
}
