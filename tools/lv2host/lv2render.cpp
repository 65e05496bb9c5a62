// Renders a MIDI file through the LV2 build as an LV2 host does: the bundle
// loaded with lilv, a preset applied, the MIDI in host blocks at its frame
// stamps with the transport, the two outputs written to a 32-bit float WAV.
//   tessarine-lv2-render BUNDLE.lv2 OUT.wav --midi FILE.mid [--preset N] [--rate R] [--block B] [--tail S]
// N is the preset's number (1..38, the factory bank's order; none: program 1).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/host/MidiFile.h"
#include "tools/lv2host/Lv2Host.h"

using namespace lv2test;

namespace {

// The result is the exit status for a bad command line, so callers can write return usage(); the
// later failures in main exit with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: tessarine-lv2-render BUNDLE.lv2 OUT.wav --midi FILE.mid [--preset N] [--rate R] [--block B] "
                 "[--tail S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string bundlePath = argv[1], outPath = argv[2];
    std::string midiPath;
    int preset = 0, block = 512;
    double rate = 48000.0, tail = 2.0;
    // Options come in name and value pairs, so a moves twice per round. A name without a value
    // ends in the usage text, even if the name is unknown.
    for (int a = 3; a < argc; ++a) {
        const std::string opt = argv[a];
        if (a + 1 >= argc) return usage();
        const char* value = argv[++a];
        if (opt == "--midi")
            midiPath = value;
        else if (opt == "--preset")
            preset = std::atoi(value);
        else if (opt == "--rate")
            rate = std::atof(value);
        else if (opt == "--block")
            block = std::atoi(value);
        else if (opt == "--tail")
            tail = std::atof(value);
        else
            return usage();
    }
    // Text that is not a number reads as 0 through atoi and atof: such a block or rate is refused
    // here, while such a preset means no preset.
    if (midiPath.empty() || block < 1 || block > 8192 || rate < 8000.0 || preset < 0 || tail < 0.0) return usage();

    std::ifstream in(midiPath, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    host::MidiSong song;
    const std::string error = parseMidiFile(bytes.data(), bytes.size(), song);
    // The iterators read the stream buffer directly and leave the stream's flags alone, so
    // reaching the end of the file does not set !in; a failed open does.
    if (!in || !error.empty()) {
        std::fprintf(stderr, "tessarine-lv2-render: %s: %s\n", midiPath.c_str(),
                     error.empty() ? "cannot read" : error.c_str());
        return 1;
    }

    Bundle bundle(bundlePath);
    if (!bundle.plugin()) {
        std::fprintf(stderr, "tessarine-lv2-render: %s holds no %s\n", bundlePath.c_str(), lv2port::kPluginUri);
        return 1;
    }
    UridMap urids;
    Instance instance(bundle, urids, rate, block);
    if (!instance.ok()) {
        std::fprintf(stderr, "tessarine-lv2-render: the plug-in cannot be instantiated\n");
        return 1;
    }
    if (preset > 0) {
        LilvNode* node = lilv_new_uri(bundle.world(), (lv2port::kPresetUriBase + std::to_string(preset)).c_str());
        // Reads the files the manifest names for this preset with rdfs:seeAlso. The port values
        // and patch text are there, so this must come before the state is built.
        lilv_world_load_resource(bundle.world(), node);
        LilvState* state = lilv_state_new_from_world(bundle.world(), urids.map(), node);
        lilv_node_free(node);
        if (!state) {
            std::fprintf(stderr, "tessarine-lv2-render: no preset %d\n", preset);
            return 1;
        }
        std::pair<Instance*, Bundle*> ctx{&instance, &bundle};
        const LV2_Feature* features[] = {urids.mapFeature(), nullptr};
        // setPortValue receives each port value with ctx as its user data. The feature list ends
        // in a null pointer, as LV2 requires, and the restore is done before the first block runs.
        lilv_state_restore(state, instance.get(), setPortValue, &ctx, 0, features);
        std::printf("preset %d: %s\n", preset, lilv_state_get_label(state));
        lilv_state_free(state);
    }

    SF_INFO info{};
    info.samplerate = (int)rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "tessarine-lv2-render: cannot write %s\n", outPath.c_str());
        return 1;
    }
    // Rounded up to whole frames: a song of 1.5 s with a 2 s tail at 48000 Hz gives 168000 frames,
    // which is 328 blocks of 512 and a last one of 64.
    const long total = (long)std::ceil((song.endSeconds + tail) * rate);
    std::vector<float> frames((std::size_t)block * 2);
    std::size_t next = 0;
    double peak = 0.0;
    for (long at = 0; at < total; at += block) {
        const int n = (int)std::min<long>(block, total - at);
        std::vector<Midi> midi;
        // next carries on from block to block, so each event is sent once. The loop stops at the
        // first event past the block and therefore relies on the events being in time order.
        for (; next < song.events.size(); ++next) {
            const host::MidiEvent& e = song.events[next];
            const long frame = (long)std::llround(e.seconds * rate);
            if (frame >= at + n) break;
            // The stamp counts from the block's start: an event at 0.0125 s is frame 600, so 88 in
            // the block that starts at 512. An earlier frame is clamped to 0, and a two-byte
            // message gets a zero third byte.
            Midi m{(std::uint32_t)(frame > at ? frame - at : 0),
                   {e.data[0], e.data[1], e.size > 2 ? e.data[2] : (std::uint8_t)0}};
            midi.push_back(m);
        }
        // The transport is taken at the block's first frame, so a tempo change inside a block
        // reaches the plug-in with the next one.
        const double seconds = (double)at / rate;
        instance.run(n, midi, song.tempo.bpmAt(seconds), song.tempo.quartersAt(seconds));
        for (int i = 0; i < n; ++i) {
            frames[(std::size_t)i * 2] = instance.left()[i];
            frames[(std::size_t)i * 2 + 1] = instance.right()[i];
            peak = std::max(peak, (double)std::fabs(instance.left()[i]));
            peak = std::max(peak, (double)std::fabs(instance.right()[i]));
        }
        // The count is in frames, not samples: n frames are 2 n interleaved floats, so a short
        // last block leaves the rest of the buffer unwritten.
        sf_writef_float(out, frames.data(), n);
    }
    sf_close(out);
    std::printf("rendered %.2f s through %s, peak %.3f\n", (double)total / rate, lv2port::kPluginUri, peak);
    return 0;
}
