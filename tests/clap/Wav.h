/*
 * Writes and reads 32-bit IEEE float WAV files whose audio is held planar, one vector per channel.
 * writeFloatWav emits a fixed 44-byte header (RIFF, a 16-byte fmt chunk, then data) and
 * interleaves the frames. readFloatWav walks the chunks, records channels and sample format from
 * fmt, and decodes the first data chunk it meets. Integers and samples are copied in host byte
 * order both ways.
 */
#pragma once

// 32-bit float WAV files, planar in memory: the renderer's output format, and its input here.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace claphost
{
using Planar = std::vector<std::vector<float>>;

// The frame count comes from the first channel, and every channel is indexed up to that count.
inline bool writeFloatWav (const std::string& path, const Planar& audio, std::uint32_t sampleRate)
{
    constexpr std::uint16_t ieeeFloat = 3;
    constexpr std::uint16_t bitsPerSample = 32;
    const auto channels = static_cast<std::uint16_t> (audio.size());
    const auto frames = static_cast<std::uint32_t> (audio.front().size());
    // For example, 2 channels of 48000 frames give 48000 * 2 * 4 = 384000 bytes.
    const std::uint32_t dataBytes = frames * channels * sizeof (float);
    // This is the number of bytes per interleaved frame, 8 for stereo.
    const std::uint16_t blockAlign = channels * sizeof (float);

    std::ofstream out (path, std::ios::binary);
    auto put32 = [&] (std::uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto put16 = [&] (std::uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt header and body (8 +
    // 16), the data header (8) and the samples. The stereo example gives 384036.
    put32 (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (16);
    put16 (ieeeFloat);
    put16 (channels);
    put32 (sampleRate);
    // This is the byte rate, for example 48000 * 8 = 384000 for stereo.
    put32 (sampleRate * blockAlign);
    put16 (blockAlign);
    put16 (bitsPerSample);
    out.write ("data", 4);
    put32 (dataBytes);
    // Frames are interleaved: frame i writes sample i of each channel in turn.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : audio)
            out.write (reinterpret_cast<const char*> (&channel[i]), sizeof (float));
    // The result is false if the file failed to open or any write failed.
    return static_cast<bool> (out);
}

// Reads a 32-bit float WAV (plain or extensible header); empty on anything else.
inline Planar readFloatWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // The whole file is read into memory. A missing file gives no bytes, which then fails the size
    // check below.
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    auto u32 = [&] (size_t at) { std::uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };
    auto u16 = [&] (size_t at) { std::uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
    constexpr std::uint16_t ieeeFloat = 3, extensible = 0xFFFE;
    // In an extensible fmt body, the sub-format GUID starts 24 bytes in, and its first two bytes
    // carry the real format tag.
    constexpr size_t riffHeader = 12, chunkHeader = 8, extensibleSubFormat = 24;

    if (bytes.size() < riffHeader || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    std::uint16_t channels = 0;
    bool isFloat32 = false;
    // The walk ends once a full 8-byte chunk header no longer fits.
    for (size_t at = riffHeader; at + chunkHeader <= bytes.size();)
    {
        const auto size = u32 (at + 4);
        const auto body = at + chunkHeader;
        // A chunk that claims more bytes than the file holds makes the whole read fail.
        if (body + size > bytes.size())
            return {};
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0)
        {
            const auto tag = u16 (body);
            channels = u16 (body + 2);
            // Extensible headers take their format from the sub-format field, while plain headers
            // use the tag itself. The bits per sample sit at offset 14 of the fmt body.
            const auto format = tag == extensible ? u16 (body + extensibleSubFormat) : tag;
            isFloat32 = format == ieeeFloat && u16 (body + 14) == 32;
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            // A data chunk that comes before a float-32 fmt chunk, or that follows any other
            // format, gives an empty result.
            if (! isFloat32 || channels == 0)
                return {};
            // A trailing partial frame is dropped. For example, 20 bytes of stereo data give 2
            // frames.
            const auto frames = size / (channels * sizeof (float));
            Planar audio (channels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < channels; ++c)
                    std::memcpy (&audio[c][i], bytes.data() + body + (i * channels + c) * sizeof (float), sizeof (float));
            return audio;
        }
        // RIFF pads chunks to an even length, so an odd size skips one extra byte.
        at = body + size + (size & 1);
    }
    // A file that ends without a data chunk gives an empty result.
    return {};
}
} // namespace claphost
