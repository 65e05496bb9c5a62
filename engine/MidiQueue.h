// MIDI events of one processEvents call, waiting for the internal block in
// which they come due. Holds 600 events. A call that brings more makes room
// by having the earliest waiting event applied at once instead of at its
// time: a plain controller change while one waits, a note, pitch bend,
// sustain or all-notes-off message only when none does. Nothing is dropped,
// and every kind keeps its own order. Audio thread only; fixed storage.
#pragma once

#include <cstdint>

// One MIDI message as the engine queues it: when it comes due, in frames from
// the start of the host call that brought it, and its three bytes as sent.
struct MidiEvent {
    std::int32_t deltaFrames = 0;
    unsigned char bytes[3] = {};
};

class MidiQueue {
public:
    static constexpr int kCapacity = 600;

    // A control change other than the sustain pedal (64) and all notes off
    // (123, 126): the kind of event that gives way first.
    static bool isPlainController(const MidiEvent& e) {
        if ((e.bytes[0] & 0xF0) != 0xB0) return false;
        const int c = e.bytes[1] & 0x7F;
        return c != 64 && c != 123 && c != 126;
    }

    bool empty() const { return plain_.count + other_.count == 0; }
    bool full() const { return plain_.count + other_.count >= kCapacity; }
    // The earliest waiting event, in the order the events came. Not empty.
    const MidiEvent& front() const { return first().front(); }
    void pop() { first().pop(); }
    // Appends a copy. Not full.
    void push(const MidiEvent& e) { (isPlainController(e) ? plain_ : other_).push(e, next_++); }
    // Takes out the event that makes room in a full queue (see above).
    MidiEvent takeForRoom() {
        Ring& r = plain_.count > 0 ? plain_ : first();
        const MidiEvent e = r.front();
        r.pop();
        ++appliedEarly_;
        return e;
    }
    void clear() {
        plain_.clear();
        other_.clear();
        next_ = 0;
    }
    // Events applied ahead of their time to make room, since construction.
    unsigned appliedEarly() const { return appliedEarly_; }

private:
    struct Ring {
        MidiEvent events[kCapacity];
        std::uint32_t order[kCapacity];  // position in the call's list
        int head = 0, count = 0;
        const MidiEvent& front() const { return events[head]; }
        std::uint32_t frontOrder() const { return order[head]; }
        void pop() {
            head = head + 1 == kCapacity ? 0 : head + 1;
            --count;
        }
        void push(const MidiEvent& e, std::uint32_t n) {
            int at = head + count;
            if (at >= kCapacity) at -= kCapacity;
            events[at] = e;
            order[at] = n;
            ++count;
        }
        void clear() { head = count = 0; }
    };
    Ring& first() { return const_cast<Ring&>(static_cast<const MidiQueue*>(this)->first()); }
    const Ring& first() const {
        if (plain_.count == 0) return other_;
        if (other_.count == 0) return plain_;
        return plain_.frontOrder() < other_.frontOrder() ? plain_ : other_;
    }

    Ring plain_, other_;
    std::uint32_t next_ = 0;
    unsigned appliedEarly_ = 0;
};
