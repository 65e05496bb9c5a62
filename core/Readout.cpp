/*
 * Formats numbers into char buffers by hand and passes the result to a ReadoutText. The number
 * readouts fill a local buffer through formatFixed or formatInt, which build the text from left to
 * right: each append helper takes the write position and returns the new one. Text that does not
 * fit is cut, with room kept for the terminator.
 */
#include "core/Readout.h"

#include <cmath>

namespace {

// A null s appends nothing, but the terminator is still written, so pos must be below size.
int appendText(char* out, int pos, int size, const char* s) {
    while (s && *s && pos < size - 1) out[pos++] = *s++;
    out[pos] = 0;
    return pos;
}

// Digits come out lowest first, so tmp holds them reversed until the copy.
int appendDigits(char* out, int pos, int size, unsigned long long n, int minDigits) {
    char tmp[24];
    int k = 0;
    do {
        tmp[k++] = char('0' + n % 10);
        n /= 10;
    } while (n && k < 24);
    while (k < minDigits && k < 24) tmp[k++] = '0';
    while (k > 0 && pos < size - 1) out[pos++] = tmp[--k];
    out[pos] = 0;
    return pos;
}

void store(ReadoutText& text, const char* s) { text.set(s); }

}  // namespace

int formatInt(char* out, int size, long n, bool plusSign, const char* suffix) {
    if (size <= 0) return 0;
    int pos = 0;
    out[0] = 0;
    // Negating as unsigned gives even the lowest long its magnitude, where -n would overflow.
    unsigned long long mag = n < 0 ? 0ull - (unsigned long long)n : (unsigned long long)n;
    if (n < 0)
        pos = appendText(out, pos, size, "-");
    else if (plusSign)
        pos = appendText(out, pos, size, "+");
    pos = appendDigits(out, pos, size, mag, 1);
    return appendText(out, pos, size, suffix);
}

int formatFixed(char* out, int size, double x, int decimals, const char* suffix) {
    if (size <= 0) return 0;
    out[0] = 0;
    if (!std::isfinite(x)) return appendText(out, 0, size, std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf"));
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i) scale *= 10.0;
    // printf rounds the exact value half to even; nearbyint does the same in
    // the default rounding mode.
    double scaled = std::nearbyint(std::fabs(x) * scale);
    bool negative = std::signbit(x) && scaled != 0.0;
    // The cap keeps the conversion to a 64-bit integer in range.
    if (scaled > 1e18) scaled = 1e18;
    unsigned long long whole = (unsigned long long)scaled;
    unsigned long long p = 1;
    for (int i = 0; i < decimals; ++i) p *= 10;
    int pos = 0;
    // A value below zero keeps its minus when it rounds to zero: -0.3 without decimals reads "-0".
    if (negative || (std::signbit(x) && x != 0.0)) pos = appendText(out, pos, size, "-");
    pos = appendDigits(out, pos, size, whole / p, 1);
    if (decimals > 0) {
        pos = appendText(out, pos, size, ".");
        // The fraction needs its leading zeros: 1.05 with two decimals leaves 105 % 100 = 5,
        // written "05".
        pos = appendDigits(out, pos, size, whole % p, decimals);
    }
    return appendText(out, pos, size, suffix);
}

void readoutPercent(ReadoutText& text, float v) { readoutFixed(text, 100.0 * (double)v, 0, " %"); }

void readoutFixed(ReadoutText& text, double x, int decimals, const char* suffix) {
    char buf[40];
    formatFixed(buf, sizeof buf, x, decimals, suffix);
    store(text, buf);
}

void readoutInt(ReadoutText& text, long n, bool plusSign, const char* suffix) {
    char buf[40];
    formatInt(buf, sizeof buf, n, plusSign, suffix);
    store(text, buf);
}

void readoutString(ReadoutText& text, const char* s) { store(text, s); }
