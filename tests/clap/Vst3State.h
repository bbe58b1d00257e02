#pragma once

// The product's built VST3 driven through the VST3 interface headers alone (no JUCE hosting):
// just enough to hand it a state and read back what it saves, so the CLAP can be checked against it.

#include <cstdint>
#include <string>
#include <vector>

namespace claphost
{
struct Vst3Exchange
{
    std::vector<std::uint8_t> saved; // what the VST3's component saved after restoring
    std::string error;               // empty when the bundle loaded and answered
};

// Restores `state` into a fresh component of the VST3 in `moduleFile`, then saves it.
Vst3Exchange vst3SaveAfterRestoring (const std::string& moduleFile, const std::vector<std::uint8_t>& state);
} // namespace claphost
