// Readout texts of controls: at most 19 wide characters, written by the
// module that owns a control whenever a parameter changes (on whatever thread
// writes it, the audio thread included) and drawn by the editor. The
// formatting here never allocates and never calls into the C library's
// printf family, so it is safe on the audio thread.
#pragma once

#include <cstdint>

#include "core/Atomic.h"

// A readout's characters. Its owner writes it when the control changes.
class ReadoutText : public AtomicText<wchar_t, 20> {};

// "%.0f %%" of 100 * v, the common readout of sliders and knobs.
void readoutPercent(ReadoutText& text, float v);
// printf "%.<decimals>f" of x followed by suffix, rounding like printf.
void readoutFixed(ReadoutText& text, double x, int decimals, const char* suffix);
// printf "%d" (or "%+d" with plusSign) of n followed by suffix.
void readoutInt(ReadoutText& text, long n, bool plusSign, const char* suffix);
void readoutString(ReadoutText& text, const char* s);

// The same formatting into a plain char buffer (returns the length).
int formatFixed(char* out, int size, double x, int decimals, const char* suffix);
int formatInt(char* out, int size, long n, bool plusSign, const char* suffix);
