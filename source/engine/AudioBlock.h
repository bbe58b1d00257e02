#pragma once

namespace pelloric
{
// The host buffer as the engine sees it: writable channel pointers, no framework types.
struct AudioBlock
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;
};
} // namespace pelloric
