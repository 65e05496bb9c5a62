// Values shared between the audio thread and the threads that write
// parameters or draw the editor. Every access is a single relaxed atomic load
// or store: a reader sees either the old or the new value, never a torn one,
// and nobody ever waits.
#pragma once

#include <atomic>
#include <cstddef>

template <class T>
class Atomic {
public:
    constexpr Atomic(T v = T()) noexcept : v_(v) {}
    Atomic(const Atomic& o) noexcept : v_(o.load()) {}
    Atomic& operator=(const Atomic& o) noexcept {
        store(o.load());
        return *this;
    }
    Atomic& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    T load() const noexcept { return v_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }
    T exchange(T v) noexcept { return v_.exchange(v, std::memory_order_acq_rel); }
    T fetchAdd(T d) noexcept { return v_.fetch_add(d, std::memory_order_acq_rel); }
    std::atomic<T>& raw() noexcept { return v_; }

private:
    std::atomic<T> v_;
};

// A short text written by one thread and drawn by another: characters are
// stored one by one as atomics, so a reader may at worst see a mix of the old
// and the new text for one frame, but never undefined data.
template <class Char, std::size_t N>
class AtomicText {
public:
    static constexpr std::size_t capacity = N - 1;  // characters before the terminator

    AtomicText() noexcept { clear(); }
    void clear() noexcept { c_[0].store(Char(0), std::memory_order_relaxed); }
    template <class Src>
    void set(const Src* s) noexcept {
        std::size_t i = 0;
        if (s)
            for (; i < capacity && s[i] != 0; ++i) c_[i].store(Char(s[i]), std::memory_order_relaxed);
        c_[i].store(Char(0), std::memory_order_relaxed);
    }
    // Copies at most n - 1 characters and a terminator into out.
    template <class Dst>
    void get(Dst* out, std::size_t n) const noexcept {
        if (n == 0) return;
        std::size_t i = 0;
        for (; i + 1 < n && i < capacity; ++i) {
            Char ch = c_[i].load(std::memory_order_relaxed);
            if (ch == 0) break;
            out[i] = Dst(ch);
        }
        out[i] = 0;
    }
    std::size_t length() const noexcept {
        std::size_t i = 0;
        while (i < capacity && c_[i].load(std::memory_order_relaxed) != 0) ++i;
        return i;
    }

private:
    std::atomic<Char> c_[N];
};
