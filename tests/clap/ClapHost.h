#pragma once

// A small CLAP host written against the CLAP C headers alone, so it checks the built plug-ins
// independently of JUCE and of the wrapper's own helpers.

#include <clap/clap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace claphost
{
// A loaded .clap file: the library, its entry and its plug-in factory. Unloads on destruction.
class Library
{
public:
    explicit Library (const std::string& path);
    ~Library();
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    // Empty when the file loaded; otherwise what went wrong.
    const std::string& error() const { return problem; }
    const clap_plugin_entry* entry() const { return entryPoint; }
    const clap_plugin_factory* factory() const { return pluginFactory; }

private:
    void* handle = nullptr;
    const clap_plugin_entry* entryPoint = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
    bool initialised = false;
    std::string problem;
};

// Events a host hands to process() or params flush(), ordered by time.
class InputEvents
{
public:
    InputEvents();
    void addParameter (clap_id id, double value, std::uint32_t time, void* cookie = nullptr);
    void clear() { events.clear(); }
    const clap_input_events* get() const { return &list; }

private:
    static std::uint32_t size (const clap_input_events*);
    static const clap_event_header* at (const clap_input_events*, std::uint32_t index);

    std::vector<clap_event_param_value> events;
    clap_input_events list {};
};

// Collects what the plug-in sends back; the host keeps nothing of it beyond counting.
class OutputEvents
{
public:
    OutputEvents();
    const clap_output_events* get() const { return &list; }
    int pushed = 0;

private:
    static bool tryPush (const clap_output_events*, const clap_event_header*);
    clap_output_events list {};
};

// The host side of one instance: the callbacks a plug-in may call, and what it reported through them.
struct Host
{
    Host();
    clap_host host {};
    std::vector<std::string> pluginMisbehaviour; // logged as CLAP_LOG_PLUGIN_MISBEHAVING
    std::vector<std::string> hostMisbehaviour;   // logged as CLAP_LOG_HOST_MISBEHAVING
    int restartRequests = 0, processRequests = 0, callbackRequests = 0, rescans = 0, dirtyMarks = 0;
};

// One created plug-in with the extensions this host uses. Destroys it on destruction, deactivating first.
class Instance
{
public:
    Instance (const Library& library, const char* pluginId);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool created() const { return plugin != nullptr; }
    const clap_plugin* get() const { return plugin; }
    const clap_plugin_params* params() const { return paramsExt; }
    const clap_plugin_state* state() const { return stateExt; }
    const clap_plugin_audio_ports* audioPorts() const { return audioPortsExt; }
    Host& callbacks() { return *hostSide; }

    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    bool isActive() const { return active; }
    bool isProcessing() const { return processing; }

    // One process() call over `frames` frames of `channels` separate input and output channels.
    clap_process_status process (const std::vector<float*>& inputs, const std::vector<float*>& outputs,
                                 std::uint32_t frames, const InputEvents& events, std::int64_t steadyTime);

    // Renders `input` (planar, one vector per channel) in blocks of `blockSize`, the last one shorter;
    // `eventsAt` may add parameter events to the block that starts at a given frame.
    std::vector<std::vector<float>> render (const std::vector<std::vector<float>>& input, int blockSize,
                                            void (*eventsAt) (std::int64_t frame, InputEvents&, void*) = nullptr,
                                            void* context = nullptr);

    std::vector<std::uint8_t> saveState();
    // Feeds the stream in pieces of at most `chunk` bytes, as hosts reading from disk do.
    static constexpr std::size_t pageBytes = 4096;
    bool loadState (const std::vector<std::uint8_t>& data, std::size_t chunk = pageBytes);

    double parameterValue (clap_id id) const;
    void flushParameters (const InputEvents& events);

private:
    std::unique_ptr<Host> hostSide;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* paramsExt = nullptr;
    const clap_plugin_state* stateExt = nullptr;
    const clap_plugin_audio_ports* audioPortsExt = nullptr;
    bool active = false, processing = false;
    std::int64_t steady = 0;
};
} // namespace claphost
