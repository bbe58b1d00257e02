/*
 * Loads a CLAP plug-in library and drives one plug-in instance through the CLAP C API, recording
 * what the plug-in reports back through host callbacks. Library opens the shared object, checks
 * the CLAP version, calls the entry's init and fetches the plug-in factory. Instance uses that
 * factory to create and init a plug-in with its own Host, whose host_data points back at the Host
 * so the callbacks can update its counters. Instance keeps active and processing flags so that
 * stopping, deactivating and destroying only undo the states the plug-in actually entered.
 * InputEvents and OutputEvents put a vector or a counter behind CLAP's event-list structs through
 * their ctx pointers.
 */
#include "ClapHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace claphost
{
Library::Library (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather than
    // during a later call; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = ::dlerror();
        // A non-empty problem marks failure, and each early return leaves the later pointers null.
        problem = "dlopen failed: " + std::string (why != nullptr ? why : "?");
        return;
    }
    entryPoint = static_cast<const clap_plugin_entry*> (::dlsym (handle, "clap_entry"));
    if (entryPoint == nullptr)
    {
        problem = "no clap_entry symbol";
        return;
    }
    if (! clap_version_is_compatible (entryPoint->clap_version))
    {
        problem = "incompatible CLAP version";
        return;
    }
    // initialised is set only when init succeeds, so the destructor calls deinit only after a
    // successful init.
    initialised = entryPoint->init (path.c_str());
    if (! initialised)
    {
        problem = "clap_entry.init failed";
        return;
    }
    // initialised can be true while this is null; Instance's constructor checks factory() before
    // using it.
    pluginFactory = static_cast<const clap_plugin_factory*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (pluginFactory == nullptr)
        problem = "no plug-in factory";
}

Library::~Library()
{
    if (initialised)
        entryPoint->deinit();
    // The library stays mapped: the framework inside keeps threads and singletons for the process's life.
}

//==============================================================================
InputEvents::InputEvents()
{
    // The static size and at callbacks recover this object through ctx.
    list.ctx = this;
    list.size = &InputEvents::size;
    list.get = &InputEvents::at;
}

void InputEvents::addParameter (clap_id id, double value, std::uint32_t time, void* cookie)
{
    // The -1 fields are CLAP wildcards, so the value applies to the parameter for every note,
    // port, channel and key.
    clap_event_param_value event {};
    event.header.size = sizeof (event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = id;
    event.cookie = cookie;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events.push_back (event);
    // The vector is re-sorted by time on every add, and equal times keep insertion order: adding
    // times 10, 0, 0 yields 0, 0, 10, with the two 0 events in the order they were added.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.header.time < b.header.time; });
}

std::uint32_t InputEvents::size (const clap_input_events* list)
{
    return static_cast<std::uint32_t> (static_cast<const InputEvents*> (list->ctx)->events.size());
}

const clap_event_header* InputEvents::at (const clap_input_events* list, std::uint32_t index)
{
    const auto& events = static_cast<const InputEvents*> (list->ctx)->events;
    // An out-of-range index yields nullptr instead of reading past the end.
    return index < events.size() ? &events[index].header : nullptr;
}

OutputEvents::OutputEvents()
{
    list.ctx = this;
    list.try_push = &OutputEvents::tryPush;
}

bool OutputEvents::tryPush (const clap_output_events* list, const clap_event_header*)
{
    // ctx is stored as const void*, so the const is cast away to bump the counter; the event
    // itself is discarded, and returning true means the plug-in never sees a full queue.
    ++static_cast<OutputEvents*> (const_cast<void*> (list->ctx))->pushed;
    return true;
}

//==============================================================================
namespace
{
    // Host's constructor sets host_data to the Host, and every callback below relies on that.
    Host& from (const clap_host* host) { return *static_cast<Host*> (host->host_data); }

    const clap_host_log hostLog {
        [] (const clap_host* host, clap_log_severity severity, const char* message)
        {
            // Every other severity is dropped; only the misbehaviour reports are kept.
            if (severity == CLAP_LOG_PLUGIN_MISBEHAVING)
                from (host).pluginMisbehaviour.emplace_back (message);
            else if (severity == CLAP_LOG_HOST_MISBEHAVING)
                from (host).hostMisbehaviour.emplace_back (message);
        }
    };

    // The entries are rescan, clear and request_flush; a flush request counts toward the same
    // processRequests as request_process.
    const clap_host_params hostParams {
        [] (const clap_host* host, clap_param_rescan_flags) { ++from (host).rescans; },
        [] (const clap_host*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host* host) { ++from (host).processRequests; },
    };

    const clap_host_state hostState { [] (const clap_host* host) { ++from (host).dirtyMarks; } };

    // Returning nullptr tells the plug-in that the extension is unsupported.
    const void* hostExtension (const clap_host*, const char* id)
    {
        if (std::strcmp (id, CLAP_EXT_LOG) == 0)
            return &hostLog;
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &hostParams;
        if (std::strcmp (id, CLAP_EXT_STATE) == 0)
            return &hostState;
        return nullptr;
    }
} // namespace

Host::Host()
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "pelloric-clap-host";
    host.vendor = "Quorvane Audio tests";
    host.url = "";
    host.version = "1";
    host.get_extension = &hostExtension;
    // These callbacks only count requests; the host never restarts the plug-in or schedules
    // anything.
    host.request_restart = [] (const clap_host* h) { ++from (h).restartRequests; };
    host.request_process = [] (const clap_host* h) { ++from (h).processRequests; };
    host.request_callback = [] (const clap_host* h) { ++from (h).callbackRequests; };
}

//==============================================================================
Instance::Instance (const Library& library, const char* pluginId) : hostSide (std::make_unique<Host>())
{
    // Any failure leaves plugin null, so created() reports false and the destructor does nothing.
    if (library.factory() == nullptr)
        return;
    plugin = library.factory()->create_plugin (library.factory(), &hostSide->host, pluginId);
    if (plugin == nullptr)
        return;
    // A failed init still requires destroy, because create_plugin has already succeeded.
    if (! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
        return;
    }
    // Any of these may be null; the methods below call through them without checking, so callers
    // should check params(), state() or audioPorts() first.
    paramsExt = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    stateExt = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    audioPortsExt = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
}

Instance::~Instance()
{
    if (plugin == nullptr)
        return;
    // deactivate stops processing first, so destroy always follows stop_processing and deactivate,
    // in that order.
    deactivate();
    plugin->destroy (plugin);
}

bool Instance::activate (double sampleRate, std::uint32_t maxFrames)
{
    // The minimum frame count is fixed at 1; maxFrames is the largest block that process may then
    // be given.
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    return active;
}

void Instance::deactivate()
{
    // The flags make repeated calls harmless and keep stop_processing ahead of deactivate.
    stopProcessing();
    if (active)
        plugin->deactivate (plugin);
    active = false;
}

bool Instance::startProcessing()
{
    processing = plugin->start_processing (plugin);
    return processing;
}

void Instance::stopProcessing()
{
    if (processing)
        plugin->stop_processing (plugin);
    processing = false;
}

clap_process_status Instance::process (const std::vector<float*>& inputs, const std::vector<float*>& outputs,
                                       std::uint32_t frames, const InputEvents& events, std::int64_t steadyTime)
{
    clap_audio_buffer in {};
    // The caller's pointers go straight to the plug-in, so inputs and outputs may name the same
    // buffers for in-place processing.
    in.data32 = const_cast<float**> (inputs.data());
    in.channel_count = static_cast<std::uint32_t> (inputs.size());
    clap_audio_buffer out {};
    out.data32 = const_cast<float**> (outputs.data());
    out.channel_count = static_cast<std::uint32_t> (outputs.size());

    OutputEvents sent;
    clap_process process {};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    process.transport = nullptr;
    process.audio_inputs = &in;
    process.audio_outputs = &out;
    // There is always exactly one port in each direction, whose channel count is the size of the
    // matching vector.
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events.get();
    process.out_events = sent.get();
    return plugin->process (plugin, &process);
}

std::vector<std::vector<float>> Instance::render (const std::vector<std::vector<float>>& input, int blockSize,
                                                  void (*eventsAt) (std::int64_t, InputEvents&, void*), void* context)
{
    // The block count comes from channel 0, so every channel must be at least that long. For
    // example, 57637 frames in blocks of 512 give 112 full blocks and a last block of 293 frames.
    const auto channels = input.size();
    const auto total = static_cast<std::int64_t> (input.front().size());
    std::vector<std::vector<float>> output (channels, std::vector<float> (input.front().size()));
    // Input is copied into per-block scratch buffers, while output pointers aim straight into the
    // result at the block's offset.
    std::vector<std::vector<float>> inBlock (channels, std::vector<float> ((size_t) blockSize));
    std::vector<float*> ins, outs;
    for (auto& c : inBlock)
        ins.push_back (c.data());
    outs.resize (channels);

    InputEvents events;
    for (std::int64_t start = 0; start < total; start += blockSize)
    {
        const auto n = static_cast<std::uint32_t> (std::min<std::int64_t> (blockSize, total - start));
        for (size_t c = 0; c < channels; ++c)
        {
            std::copy_n (input[c].begin() + start, n, inBlock[c].begin());
            outs[c] = output[c].data() + start;
        }
        // Clearing before each block makes an event added by eventsAt apply only to that block,
        // with its time counted from the block's start.
        events.clear();
        if (eventsAt != nullptr)
            eventsAt (start, events, context);
        process (ins, outs, n, events, steady);
        // steady is a member, so it carries on across render calls on the same instance.
        steady += n;
    }
    return output;
}

std::vector<std::uint8_t> Instance::saveState()
{
    std::vector<std::uint8_t> data;
    clap_ostream stream {};
    stream.ctx = &data;
    stream.write = [] (const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& into = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
        const auto* bytes = static_cast<const std::uint8_t*> (buffer);
        into.insert (into.end(), bytes, bytes + size);
        return static_cast<std::int64_t> (size);
    };
    // A failed save returns an empty vector, so callers treat an empty result as failure.
    if (! stateExt->save (plugin, &stream))
        data.clear();
    return data;
}

bool Instance::loadState (const std::vector<std::uint8_t>& data, std::size_t chunk)
{
    struct Reader
    {
        const std::vector<std::uint8_t>* data;
        std::size_t chunk, position;
    } reader { &data, chunk, 0 };
    clap_istream stream {};
    stream.ctx = &reader;
    stream.read = [] (const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);
        // Each read returns at most chunk bytes: 10 bytes with a chunk of 4 are read as 4, 4 and
        // 2, and then 0 marks the end. A chunk of 0 ends the stream at once.
        const auto n = std::min<std::uint64_t> ({ size, r.chunk, r.data->size() - r.position });
        if (n == 0)
            return 0; // an empty vector's data() may be null, which memcpy must not see
        std::memcpy (buffer, r.data->data() + r.position, n);
        r.position += n;
        return static_cast<std::int64_t> (n);
    };
    return stateExt->load (plugin, &stream);
}

double Instance::parameterValue (clap_id id) const
{
    // -1.0 is returned whenever get_value reports failure.
    double value = -1.0;
    if (! paramsExt->get_value (plugin, id, &value))
        return -1.0;
    return value;
}

void Instance::flushParameters (const InputEvents& events)
{
    OutputEvents sent;
    // The flush applies the events outside process, for example before activation; whatever the
    // plug-in sends back is only counted and then dropped.
    paramsExt->flush (plugin, events.get(), sent.get());
}
} // namespace claphost
