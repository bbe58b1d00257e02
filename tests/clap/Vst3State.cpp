/*
 * Loads a VST3 module with dlopen, takes the first factory class whose category is the audio
 * effect class, and initialises it with no host context. It then feeds the component a saved state
 * through an in-memory IBStream and collects what its getState writes into a second one. The
 * anonymous MemoryStream serves both directions: `in` starts as a copy of the given bytes and is
 * only read, while `out` starts empty and grows as the component writes. A failing step fills
 * Vst3Exchange::error and returns early. Only a full setState then getState round trip fills
 * `saved`.
 */
#include "Vst3State.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace claphost
{
namespace
{
    using namespace Steinberg;

    // TUID is a 16-byte array, so the ids are compared byte for byte over their whole size.
    bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

    // A memory stream owned by the caller; reference counts are kept but never free it.
    class MemoryStream : public IBStream
    {
    public:
        // The bytes are taken by value and moved in, so reading starts at position 0 of the
        // stream's own copy of the caller's state.
        explicit MemoryStream (std::vector<std::uint8_t> initial = {}) : bytes (std::move (initial)) {}

        // Only FUnknown and IBStream are answered. A successful query adds a reference, which
        // COM-style callers expect to release later.
        tresult PLUGIN_API queryInterface (const TUID requested, void** object) override
        {
            if (sameIid (requested, FUnknown_iid) || sameIid (requested, IBStream_iid))
            {
                addRef();
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }
        // These only count references. Reaching zero deletes nothing, because both streams live on
        // the stack of vst3SaveAfterRestoring.
        uint32 PLUGIN_API addRef() override { return ++references; }
        uint32 PLUGIN_API release() override { return --references; }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // The count is clipped to what remains past the position, and to zero when a seek went
            // past the end. For example, with 10 bytes at position 8, asking for 4 gives 2.
            // Reading at the end still returns kResultOk with 0 bytes read.
            const auto n = std::max<int64> (0, std::min<int64> (numBytes, (int64) bytes.size() - position));
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
            position += n;
            if (numBytesRead != nullptr)
                *numBytesRead = (int32) n;
            return kResultOk;
        }
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            const auto* from = static_cast<const std::uint8_t*> (buffer);
            // A write past the end grows the vector, and resize zero-fills any gap left by an
            // earlier seek. For example, writing 4 bytes at position 12 of a 10-byte stream grows
            // it to 16 bytes, with bytes 10 and 11 left as zero.
            if ((size_t) position + (size_t) numBytes > bytes.size())
                bytes.resize ((size_t) position + (size_t) numBytes);
            std::copy (from, from + numBytes, bytes.begin() + position);
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            // kIBSeekSet counts from 0, kIBSeekCur from the current position, and any other mode
            // from the end. A target below zero is refused and leaves the position as it was.
            const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
            if (base + pos < 0)
                return kInvalidArgument;
            position = base + pos;
            if (result != nullptr)
                *result = position;
            return kResultOk;
        }
        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }

        // This is public so the caller can take what the component wrote into `out`.
        std::vector<std::uint8_t> bytes;

    private:
        int64 position = 0;
        // The count starts at 1 for the stack owner.
        uint32 references = 1;
    };
} // namespace

Vst3Exchange vst3SaveAfterRestoring (const std::string& moduleFile, const std::vector<std::uint8_t>& state)
{
    Vst3Exchange result;
    // Stays mapped: the framework inside keeps threads for the process's life.
    void* handle = ::dlopen (moduleFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror gives the loader's own reason, such as a missing file or an unresolved symbol.
        result.error = "dlopen failed: " + std::string (::dlerror());
        return result;
    }
    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    const auto moduleEntry = reinterpret_cast<ModuleEntry> (::dlsym (handle, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));
    // The || short-circuits, so ModuleEntry runs only when both symbols resolved. It must return
    // true before the factory may be used.
    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
    {
        result.error = "not a VST3 module";
        return result;
    }
    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
    {
        result.error = "no factory";
        return result;
    }

    Vst::IComponent* component = nullptr;
    // The loop stops at the first class that yields a component. A createInstance that fails
    // leaves `component` null, so the search goes on to later classes.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
    }
    // initialize receives a null host context, so the component runs without any host services.
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
    {
        result.error = "no audio component";
        return result;
    }

    MemoryStream in (state);
    MemoryStream out;
    // setState must come first so that getState saves the restored state. Both calls must return
    // kResultTrue, and getState is skipped when setState refuses.
    if (component->setState (&in) != kResultTrue)
        result.error = "setState refused the state";
    else if (component->getState (&out) != kResultTrue)
        result.error = "getState failed";
    else
        result.saved = out.bytes;

    // The component is terminated before it is released, and the factory is released last. The
    // module itself is never closed, for the reason given above dlopen.
    component->terminate();
    component->release();
    factory->release();
    return result;
}
} // namespace claphost
