// The colours of the patch cables: one entry per output (1..40 the module
// outputs, 41 keyboard CV, 42 keyboard Gate) plus the neutral entry 0, each
// with three shades (rim, body, highlight). Pure functions: any thread.
#pragma once

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct CableColourTable {
    static constexpr int kEntries = 43;
    Rgb shade[kEntries][3];
};

// Integer hue / lightness / saturation (each 0..240) to red, green, blue
// 0..255, with integer divisions truncating toward zero.
Rgb hlsToRgb(int hue, int lightness, int saturation);

// The whole table; always the same result.
CableColourTable makeCableColourTable();
