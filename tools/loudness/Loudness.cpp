/*
 * Turns a plug-in program into loudness and stereo-width figures. A phrase is a list of notes in
 * seconds; renderPhrase plays it through a newly loaded plug-in block by block and collects two
 * channels of float samples. Those samples go through run(), which feeds libebur128 in 100 ms
 * steps, either as they are or folded to mono. measureProgram ties this together for both phrases
 * and stops at the first render that fails. No state is kept between calls.
 */
#include "tools/loudness/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "tools/host/PluginHost.h"

namespace loudness {

namespace {

constexpr int kHop = (int)kRate / 10;  // 100 ms

// libebur128 reports minus infinity when nothing passes its gate; a finite floor keeps later
// maxima and differences finite.
double orSilence(double lufs) { return std::isfinite(lufs) ? lufs : kSilence; }

struct StateDeleter {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

// Momentary values every 100 ms and the integrated loudness of the frames
// that next() hands over in turn.
Loudness run(size_t frames, const auto& frameAt) {
    Loudness l;
    State st(ebur128_init(2, (unsigned long)kRate, EBUR128_MODE_M | EBUR128_MODE_I));
    // Without a state the result keeps its defaults: both figures at kSilence and no momentary
    // values.
    if (!st) return l;
    std::vector<float> chunk(2 * (size_t)kHop);
    for (size_t start = 0; start < frames; start += kHop) {
        size_t n = std::min((size_t)kHop, frames - start);
        for (size_t i = 0; i < n; ++i) frameAt(start + i, chunk[2 * i], chunk[2 * i + 1]);
        // Added before the short-step break below, so a tail under 100 ms still counts towards the
        // integrated loudness.
        ebur128_add_frames_float(st.get(), chunk.data(), n);
        if (n < (size_t)kHop) break;  // a part-filled last step is not a whole window
        double m = kSilence;
        ebur128_loudness_momentary(st.get(), &m);
        // Until 17640 frames are in, the 400 ms window is not full, so the first three entries are
        // kSilence and the fourth is the first measured one.
        l.momentary.push_back(start + n >= (size_t)(0.4 * kRate) ? orSilence(m) : kSilence);
        l.momentaryMax = std::max(l.momentaryMax, l.momentary.back());
    }
    double i = kSilence;
    ebur128_loudness_global(st.get(), &i);
    l.integrated = orSilence(i);
    return l;
}

host::MidiMessage message(int delta, int status, int key, int velocity) {
    host::MidiMessage m;
    m.deltaFrames = delta;
    m.data[0] = (std::uint8_t)status;
    m.data[1] = (std::uint8_t)key;
    m.data[2] = (std::uint8_t)velocity;
    return m;
}

}  // namespace

Phrase chordPhrase() {
    Phrase p;
    for (int key : {60, 64, 67, 72}) p.notes.push_back({key, 0.0, 2.0, 100});
    p.seconds = 4.0;
    return p;
}

Phrase singleNotePhrase() {
    Phrase p;
    const int keys[kSingleNotes] = {36, 60, 84};
    // Starts fall at 0, 2.5 and 5 s, so each note has 1.5 s to decay before the next.
    for (int i = 0; i < kSingleNotes; ++i) p.notes.push_back({keys[i], i * kSingleNoteSpacing, 1.0, 100});
    p.seconds = kSingleNotes * kSingleNoteSpacing + 2.5;
    return p;
}

std::string renderPhrase(const std::string& pluginPath, int program, const Phrase& phrase, Stereo& out,
                         std::string* programName) {
    out.left.clear();
    out.right.clear();
    host::PluginHost h;
    std::string error = h.load(pluginPath);
    if (!error.empty()) return error;
    h.open();
    if (h.numOutputs() < 2) return "the plug-in has fewer than two outputs";
    h.setSampleRate(kRate);
    h.setBlockSize(kBlock);
    h.setProgram(program);
    if (programName) *programName = h.programName(program);
    h.resume();

    struct Timed {
        long long frame;
        host::MidiMessage m;
    };
    std::vector<Timed> timeline;
    for (const Note& n : phrase.notes) {
        timeline.push_back({std::llround(n.start * kRate), message(0, 0x90, n.key, n.velocity)});
        timeline.push_back({std::llround((n.start + n.length) * kRate), message(0, 0x80, n.key, 64)});
    }
    // Stable, so events on the same frame keep their push order and a note-on stays ahead of its
    // own note-off.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const Timed& a, const Timed& b) { return a.frame < b.frame; });

    const long long total = std::llround(phrase.seconds * kRate);
    out.left.reserve((size_t)total);
    out.right.reserve((size_t)total);
    size_t next = 0;
    std::vector<host::MidiMessage> events;
    for (long long start = 0; start < total; start += kBlock) {
        const int n = (int)std::min<long long>(kBlock, total - start);
        events.clear();
        // next carries over between blocks, so each event is sent once, with its offset inside the
        // block. A note at 2.5 s is frame 110250; in the block starting at 110080 its delta is
        // 170. Events at or past the phrase's end are not sent.
        for (; next < timeline.size() && timeline[next].frame < start + n; ++next) {
            host::MidiMessage m = timeline[next].m;
            m.deltaFrames = (int)(timeline[next].frame - start);
            events.push_back(m);
        }
        h.setTransport((double)start, (double)start / kRate * kTempo / 60.0, kTempo);
        h.sendMidi(events);
        h.process(n);
        out.left.insert(out.left.end(), h.output(0), h.output(0) + n);
        out.right.insert(out.right.end(), h.output(1), h.output(1) + n);
    }
    h.suspend();
    return "";
}

Loudness measureLoudness(const Stereo& s) {
    return run(s.left.size(), [&](size_t i, float& l, float& r) {
        l = s.left[i];
        r = s.right[i];
    });
}

double momentaryMaxBetween(const Loudness& l, double from, double to) {
    double best = kSilence;
    for (size_t k = 0; k < l.momentary.size(); ++k) {
        const double end = (double)(k + 1) * kHop / kRate;
        // Open at from and closed at to, so adjoining ranges share no entry: the window ending at
        // 2.5 s belongs to the first note, the one ending at 2.6 s to the second.
        if (end > from && end <= to) best = std::max(best, l.momentary[k]);
    }
    return best;
}

double correlation(const Stereo& s) {
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < s.left.size(); ++i) {
        lr += (double)s.left[i] * s.right[i];
        ll += (double)s.left[i] * s.left[i];
        rr += (double)s.right[i] * s.right[i];
    }
    // Also 1 for empty input; the test avoids dividing by zero.
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 1.0;
}

// Identical sides give 0 and a signal on one side only about 3. Opposite sides cancel to kSilence,
// so the result becomes very large.
double monoLoss(const Stereo& s) {
    const double stereo = measureLoudness(s).integrated;
    const double mono =
        run(s.left.size(), [&](size_t i, float& l, float& r) { l = r = 0.5f * (s.left[i] + s.right[i]); }).integrated;
    return stereo - mono;
}

std::string measureProgram(const std::string& pluginPath, int program, ProgramFigures& out, Stereo* chord,
                           Stereo* notes) {
    Stereo c, n;
    out.program = program;
    std::string error = renderPhrase(pluginPath, program, chordPhrase(), c, &out.name);
    if (error.empty()) error = renderPhrase(pluginPath, program, singleNotePhrase(), n);
    if (!error.empty()) return error;
    out.chord = measureLoudness(c);
    out.notes = measureLoudness(n);
    for (int i = 0; i < kSingleNotes; ++i)
        out.noteMax[i] = momentaryMaxBetween(out.notes, i * kSingleNoteSpacing, (i + 1) * kSingleNoteSpacing);
    out.correlation = correlation(c);
    out.monoLoss = monoLoss(c);
    // Moved only after the last figure is taken from c; on an error the caller's buffers stay
    // untouched.
    if (chord) *chord = std::move(c);
    if (notes) *notes = std::move(n);
    return "";
}

}  // namespace loudness
