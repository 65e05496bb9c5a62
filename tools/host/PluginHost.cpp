/*
 * Loads a VST 2 plug-in from a shared library and drives it through the function pointers of its
 * AEffect record. load() brings an instance up and registers it in a process-wide table, which
 * hostCallback searches to route the plug-in's calls to the right object's answer(). Calls into
 * the plug-in go mostly through dispatch(), which returns 0 when nothing is loaded. For audio,
 * sendMidi() comes before the process() call whose block it belongs to, and process() then moves
 * the transport on. load() sends neither the sample rate nor the block size, so the caller sets
 * them afterwards, along with open() and resume().
 */
#include "tools/host/PluginHost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace host {

namespace {

constexpr char kHostName[] = "Tessarine host";
constexpr vst::IntPtr kHostVersion = 2400;
// Clamping to this bound keeps a wild count in the effect record from causing a huge allocation in
// prepareBuffers.
constexpr int kMaxChannels = 256;  // sanity bound on the pin counts a plug-in reports

// The callback receives only the AEffect pointer, so every live instance is
// registered here; lookups are lock-free because the plug-in may call back
// from its audio or worker threads.
struct Registration {
    // `used` claims a slot and `effect` publishes it. A slot can therefore be taken while its
    // effect is still null, and lookups do not see it yet.
    std::atomic<bool> used{false};
    std::atomic<PluginHost*> host{nullptr};
    std::atomic<vst::AEffect*> effect{nullptr};
};
// Live instances across the whole process share these slots, so load() of a 65th simultaneous one
// fails.
constexpr int kMaxInstances = 64;
Registration gRegistry[kMaxInstances];

// The host whose entry point call is running on this thread: the plug-in may
// call back before its AEffect is known to us.
thread_local PluginHost* tLoading = nullptr;

// The compare-exchange lets two threads loading at once claim different slots. The host is stored
// before the effect, and the release store pairs with the acquire load in findInstance, so a
// thread that sees the effect also sees its host. Returns false when the table is full.
bool registerInstance(PluginHost* host, vst::AEffect* effect) {
    for (Registration& r : gRegistry) {
        bool expected = false;
        if (r.used.compare_exchange_strong(expected, true)) {
            r.host.store(host);
            r.effect.store(effect, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// Clears in the reverse order of registration: lookups stop matching first, and `used` is released
// last so that no other thread can claim the slot while it is still being emptied.
void unregisterInstance(vst::AEffect* effect) {
    for (Registration& r : gRegistry) {
        if (r.effect.load(std::memory_order_acquire) == effect) {
            r.effect.store(nullptr);
            r.host.store(nullptr);
            r.used.store(false);
            return;
        }
    }
}

PluginHost* findInstance(vst::AEffect* effect) {
    // Unpublished slots hold a null effect. Without this test a null argument could match a slot
    // between the two stores of registerInstance and return a host that has nothing to do with the
    // caller.
    if (effect == nullptr) return nullptr;
    for (Registration& r : gRegistry) {
        if (r.effect.load(std::memory_order_acquire) == effect) return r.host.load();
    }
    return nullptr;
}

// Counts the whole process, so callers use the difference of two readings, and work on other
// threads during that interval is included.
double processCpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// strncpy pads the rest with zeros, so the destination needs room for the full capacity even when
// the text is short. It adds no terminator when the text fills the space, hence the explicit last
// byte.
void copyText(void* ptr, const char* text, std::size_t capacity) {
    if (ptr == nullptr) return;
    std::strncpy(static_cast<char*>(ptr), text, capacity - 1);
    static_cast<char*>(ptr)[capacity - 1] = '\0';
}

}  // namespace

PluginHost::PluginHost() {
    // The logs grow inside the plug-in's callbacks, possibly in the middle of an audio block. The
    // reserve lets the first 1024 entries go in without allocating, and clear() keeps that
    // capacity.
    automation_.reserve(1024);
    edits_.reserve(1024);
}

PluginHost::~PluginHost() { unload(); }

std::string PluginHost::load(const std::string& path) {
    // A previous plug-in goes first, so a failure further down leaves the host with nothing
    // loaded.
    unload();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "cannot open plug-in " + path + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "cannot open plug-in " + path + ": it is a directory";

    // dlopen searches the library path for names without a slash.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved symbols fail here with a message instead of during a later call.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of libraries loaded
    // later.
    void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        return std::string("cannot load plug-in: ") + (why ? why : path.c_str());
    }
    using EntryProc = vst::AEffect* (*)(vst::HostCallback);
    void* symbol = dlsym(library, "VSTPluginMain");
    if (symbol == nullptr) symbol = dlsym(library, "main");
    if (symbol == nullptr) {
        dlclose(library);
        return path + " is not a VST 2 plug-in: it exports neither VSTPluginMain nor main";
    }
    EntryProc entry = reinterpret_cast<EntryProc>(symbol);

    // Set only around the entry call, so callbacks made on this thread during it reach answer()
    // although the effect is not registered. effect_ is still null then, so audioMasterCurrentId
    // answers 0.
    tLoading = this;
    vst::AEffect* effect = entry(&PluginHost::hostCallback);
    tLoading = nullptr;
    if (effect == nullptr) {
        dlclose(library);
        return "the plug-in's entry point returned no effect (it refused to start)";
    }
    // The magic is checked before the other fields are read, because they mean nothing if the
    // record is not an AEffect.
    if (effect->magic != vst::kEffectMagic) {
        dlclose(library);
        return "the plug-in's entry point returned a record without the VST magic";
    }
    if (effect->dispatcher == nullptr || (effect->processReplacing == nullptr && effect->process == nullptr)) {
        dlclose(library);
        return "the plug-in's effect record lacks a dispatcher or a process function";
    }
    if (!registerInstance(this, effect)) {
        // effect_ is not set yet, so dispatch() would do nothing; the close has to go straight
        // through the record.
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        dlclose(library);
        return "too many plug-in instances in this process";
    }
    library_ = library;
    effect_ = effect;
    path_ = path;
    opened_ = false;
    resumed_ = false;
    cpuSeconds_ = 0.0;
    // Also drops whatever the plug-in reported from inside its entry point, so the logs start
    // empty after a successful load.
    automation_.clear();
    edits_.clear();
    sizeRequests_.clear();
    timeInfo_ = vst::VstTimeInfo{};
    timeInfo_.tempo = 120.0;
    timeInfo_.sampleRate = sampleRate_;
    prepareBuffers(0);
    return {};
}

void PluginHost::unload() {
    if (effect_ != nullptr) {
        if (resumed_) suspend();
        // The effect stays registered while it closes, so callbacks it makes from effClose still
        // find this host. The library is unmapped last, since the dispatcher's code lives in it.
        effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f);
        unregisterInstance(effect_);
        effect_ = nullptr;
    }
    if (library_ != nullptr) {
        dlclose(library_);
        library_ = nullptr;
    }
    opened_ = false;
    resumed_ = false;
}

vst::IntPtr PluginHost::dispatch(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// ---- lifecycle ----

void PluginHost::open() {
    if (effect_ == nullptr || opened_) return;
    dispatch(vst::effOpen);
    opened_ = true;
}

// May be called before load(): the rate is then only stored, and the dispatch does nothing. load()
// copies it into the time info without telling the plug-in.
void PluginHost::setSampleRate(double rate) {
    sampleRate_ = rate;
    timeInfo_.sampleRate = rate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, (float)rate);
}

void PluginHost::setBlockSize(int frames) {
    // Zero and negative sizes become 1. Buffers only grow, so a smaller block size keeps the
    // existing storage.
    blockSize_ = std::max(1, frames);
    dispatch(vst::effSetBlockSize, 0, blockSize_);
    prepareBuffers(0);
}

void PluginHost::resume() {
    if (effect_ == nullptr || resumed_) return;
    // Sent before the mains are switched on, because the precision is to be chosen while the
    // plug-in is suspended.
    dispatch(vst::effSetProcessPrecision, 0, 0);  // 32-bit float processing
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    resumed_ = true;
}

void PluginHost::suspend() {
    if (effect_ == nullptr || !resumed_) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
}

void PluginHost::setTransport(double samplePos, double ppqPos, double tempoBpm) {
    timeInfo_.samplePos = samplePos;
    timeInfo_.ppqPos = ppqPos;
    timeInfo_.tempo = tempoBpm;
}

// ---- audio and MIDI ----

void PluginHost::sendMidi(const std::vector<MidiMessage>& messages) {
    if (effect_ == nullptr) return;
    std::vector<MidiMessage> sorted(messages);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.deltaFrames < b.deltaFrames; });
    // Sized in full before any address is taken; growing the vector later would leave the pointers
    // in the event list dangling.
    midiEvents_.assign(sorted.size(), vst::VstMidiEvent{});
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        vst::VstMidiEvent& e = midiEvents_[i];
        e.type = vst::kVstMidiType;
        e.byteSize = (vst::Int32)sizeof(vst::VstMidiEvent);
        e.deltaFrames = sorted[i].deltaFrames;
        for (int b = 0; b < 3; ++b) e.midiData[b] = (char)sorted[i].data[b];
    }
    // VstEvents is a header of two words followed by numEvents pointers.
    eventList_.assign(2 + std::max<std::size_t>(2, sorted.size()), 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(eventList_.data());
    list->numEvents = (vst::Int32)sorted.size();
    for (std::size_t i = 0; i < sorted.size(); ++i) list->events[i] = reinterpret_cast<vst::VstEvent*>(&midiEvents_[i]);
    double start = processCpuNow();
    dispatch(vst::effProcessEvents, 0, 0, list);
    cpuSeconds_ += processCpuNow() - start;
}

// Called with 0 it only sizes the buffers. Storage never shrinks: with a block size of 512, a call
// for 700 frames grows each channel to 700, and a later call for 512 leaves it there and clears
// only the first 512.
void PluginHost::prepareBuffers(int frames) {
    if (effect_ == nullptr) return;
    std::size_t length = (std::size_t)std::max(frames, blockSize_);
    int ins = std::clamp(effect_->numInputs, 0, kMaxChannels);
    int outs = std::clamp(effect_->numOutputs, 0, kMaxChannels);
    inputs_.resize((std::size_t)ins);
    outputs_.resize((std::size_t)outs);
    // The extra slot keeps data() non-null for a plug-in without inputs or outputs.
    inputPointers_.resize((std::size_t)ins + 1, nullptr);
    outputPointers_.resize((std::size_t)outs + 1, nullptr);
    for (int c = 0; c < ins; ++c) {
        if (inputs_[c].size() < length) inputs_[c].resize(length);
        std::fill(inputs_[c].begin(), inputs_[c].begin() + frames, 0.0f);
        // Refreshed on each call, since the resize above may have moved the samples.
        inputPointers_[c] = inputs_[c].data();
    }
    for (int c = 0; c < outs; ++c) {
        if (outputs_[c].size() < length) outputs_[c].resize(length);
        std::fill(outputs_[c].begin(), outputs_[c].begin() + frames, 0.0f);
        outputPointers_[c] = outputs_[c].data();
    }
}

void PluginHost::process(int frames) {
    if (effect_ == nullptr || frames <= 0) return;
    // Clearing the outputs matters most for the accumulating call, which adds to what the buffers
    // already hold.
    prepareBuffers(frames);
    double start = processCpuNow();
    if (effect_->processReplacing != nullptr)
        effect_->processReplacing(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    else
        effect_->process(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    cpuSeconds_ += processCpuNow() - start;

    timeInfo_.samplePos += frames;
    // Frames to seconds, then to quarter notes: 22050 frames at 44100 Hz are 0.5 s, which at 120
    // BPM is 1 quarter. The division is in floating point because sampleRate_ is a double.
    timeInfo_.ppqPos += frames / sampleRate_ * timeInfo_.tempo / 60.0;
}

// Checks against the clamped buffers rather than numOutputs(), which passes on the plug-in's raw
// count. The pointer holds until a larger block or another plug-in makes the buffers move.
const float* PluginHost::output(int channel) const {
    if (channel < 0 || channel >= (int)outputs_.size()) return nullptr;
    return outputs_[(std::size_t)channel].data();
}

// ---- parameters ----

float PluginHost::getParameter(int index) const {
    // An index outside the plug-in's own count never reaches it; the caller gets 0, which cannot
    // be told from a real value of 0.
    if (effect_ == nullptr || effect_->getParameter == nullptr || index < 0 || index >= effect_->numParams) return 0.0f;
    return effect_->getParameter(effect_, index);
}

void PluginHost::setParameter(int index, float value) {
    if (effect_ == nullptr || effect_->setParameter == nullptr || index < 0 || index >= effect_->numParams) return;
    effect_->setParameter(effect_, index, value);
}

// The zeroed buffer makes an unanswered query, or one with nothing loaded, come back as an empty
// string.
std::string PluginHost::textQuery(vst::Int32 opcode, vst::Int32 index) {
    // Plug-ins often write past the documented lengths (8, 24, 32, 64), so the
    // buffer is generous and the result is cut at the first NUL.
    char text[1024] = {};
    dispatch(opcode, index, 0, text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string PluginHost::parameterName(int index) { return textQuery(vst::effGetParamName, index); }
std::string PluginHost::parameterDisplay(int index) { return textQuery(vst::effGetParamDisplay, index); }
std::string PluginHost::parameterLabel(int index) { return textQuery(vst::effGetParamLabel, index); }

// Asks the plug-in for the names one by one on each call; when several match, the lowest index
// wins.
int PluginHost::findParameter(const std::string& name) {
    for (int i = 0; i < numParams(); ++i) {
        if (strcasecmp(parameterName(i).c_str(), name.c_str()) == 0) return i;
    }
    return -1;
}

// ---- programs ----

int PluginHost::program() { return (int)dispatch(vst::effGetProgram); }

void PluginHost::setProgram(int index) {
    if (index < 0 || index >= numPrograms()) return;
    // The begin and end calls bracket the change, so the plug-in can treat everything in between
    // as one program switch.
    dispatch(vst::effBeginSetProgram);
    dispatch(vst::effSetProgram, 0, index);
    dispatch(vst::effEndSetProgram);
}

std::string PluginHost::programName(int index) {
    char text[1024] = {};
    dispatch(vst::effGetProgramNameIndexed, index, -1, text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string PluginHost::currentProgramName() { return textQuery(vst::effGetProgramName, 0); }

bool PluginHost::hasIndexedProgramNames() {
    if (numPrograms() <= 0) return false;
    char text[1024] = {};
    // Either sign is enough: a non-zero answer, or text written despite an answer of 0.
    return dispatch(vst::effGetProgramNameIndexed, 0, -1, text) != 0 || text[0] != '\0';
}

// Not a passive query: the plug-in goes through two program changes for each name read.
std::string PluginHost::programNameBySelecting(int index) {
    if (index < 0 || index >= numPrograms()) return {};
    int previous = program();
    setProgram(index);
    std::string name = currentProgramName();
    setProgram(previous);
    return name;
}

int PluginHost::findProgram(const std::string& name) {
    // Asked once before the loop. Without indexed names, searching n programs can cost up to 2n
    // program changes.
    bool indexed = hasIndexedProgramNames();
    for (int i = 0; i < numPrograms(); ++i) {
        std::string candidate = indexed ? programName(i) : programNameBySelecting(i);
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0) return i;
    }
    return -1;
}

// ---- state ----

std::vector<std::uint8_t> PluginHost::getChunk(bool preset) {
    void* data = nullptr;
    vst::IntPtr size = dispatch(vst::effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

vst::IntPtr PluginHost::setChunk(const std::vector<std::uint8_t>& data, bool preset) {
    // Some plug-ins keep reading the buffer while they parse, so it is a copy
    // that lives for the duration of the call and is writable.
    std::vector<std::uint8_t> copy(data);
    return dispatch(vst::effSetChunk, preset ? 1 : 0, (vst::IntPtr)copy.size(), copy.data());
}

// ---- identity ----

std::string PluginHost::effectName() { return textQuery(vst::effGetEffectName, 0); }
std::string PluginHost::vendorString() { return textQuery(vst::effGetVendorString, 0); }
std::string PluginHost::productString() { return textQuery(vst::effGetProductString, 0); }
int PluginHost::vendorVersion() { return (int)dispatch(vst::effGetVendorVersion); }
int PluginHost::vstVersion() { return (int)dispatch(vst::effGetVstVersion); }
int PluginHost::category() { return (int)dispatch(vst::effGetPlugCategory); }

int PluginHost::canDo(const char* what) { return (int)dispatch(vst::effCanDo, 0, 0, const_cast<char*>(what)); }

bool PluginHost::pinProperties(bool output, int index, vst::VstPinProperties& pin) {
    // Reset first, so fields the plug-in leaves alone do not keep values from an earlier query.
    pin = vst::VstPinProperties{};
    return dispatch(output ? vst::effGetOutputProperties : vst::effGetInputProperties, index, 0, &pin) != 0;
}

// ---- host callback ----

// Called by the plug-in on any of its threads, also from inside the entry
// point before the effect is registered.
vst::IntPtr PluginHost::hostCallback(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value,
                                     void* ptr, float opt) {
    // The table comes before tLoading, so an already registered instance that calls back on a
    // loading thread still reaches its own host. On a worker thread started by the entry point
    // tLoading is null, and the stateless answers below apply.
    PluginHost* self = findInstance(effect);
    if (self == nullptr) self = tLoading;
    if (self != nullptr) return self->answer(opcode, index, value, ptr, opt);
    // No host known for this effect: answer what needs no state.
    switch (opcode) {
    case vst::audioMasterVersion:
        return kHostVersion;
    case vst::audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

vst::IntPtr PluginHost::answer(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return kHostVersion;
    case vst::audioMasterAutomate:
        automation_.push_back({index, opt});
        return 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        // The automation count ties the two logs together: a begin logged at 3 and its end at 5
        // enclose automation records 3 and 4.
        edits_.push_back({opcode == vst::audioMasterBeginEdit, index, automation_.size()});
        return 1;
    case vst::audioMasterSizeWindow: {
        const int width = (int)index, height = (int)value;
        // The tests short-circuit, so the handler runs only for positive sizes and only when one
        // is set. Refused requests are logged too.
        const bool granted = width > 0 && height > 0 && sizeWindow_ && sizeWindow_(width, height);
        sizeRequests_.push_back({width, height, granted, automation_.size()});
        return granted ? 1 : 0;
    }
    case vst::audioMasterCurrentId:
        return effect_ ? effect_->uniqueID : 0;
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetTime:
        timeInfo_.sampleRate = sampleRate_;
        timeInfo_.flags = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstTransportPlaying;
        // Hands out the address of a member, so the plug-in reads the host's own record, and later
        // transport changes show through the same pointer.
        return reinterpret_cast<vst::IntPtr>(&timeInfo_);
    case vst::audioMasterGetSampleRate:
        // The answer is an integer, so a fractional rate loses its fraction here; the time info
        // carries the full value.
        return (vst::IntPtr)sampleRate_;
    case vst::audioMasterGetBlockSize:
        return blockSize_;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString:
        copyText(ptr, kHostName, vst::kVstMaxVendorStrLen);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1000;
    case vst::audioMasterCanDo: {
        if (ptr == nullptr) return 0;
        const char* what = static_cast<const char*>(ptr);
        static const char* const kCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                             "receiveVstMidiEvent"};
        for (const char* c : kCanDo) {
            if (std::strcmp(what, c) == 0) return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace host
