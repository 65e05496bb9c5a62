#include "editor/CableColours.h"

namespace {

constexpr int kHlsMax = 240;  // hue, lightness and saturation scale
constexpr int kRgbMax = 255;

// One channel: the hue's position on the 240-step circle between m1 and m2.
int hueToChannel(int m1, int m2, int hue) {
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return m1 + ((m2 - m1) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2) return m2;
    if (hue < kHlsMax * 2 / 3) return m1 + ((m2 - m1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return m1;
}

int limitLightness(int l) { return l > kHlsMax - 1 ? kHlsMax - 1 : l; }

// Shades of one cable: lightness L, L + 70, L + 140 at one hue and saturation.
void setEntry(CableColourTable& t, int entry, int hue, int lightness, int saturation) {
    for (int k = 0; k < 3; ++k) t.shade[entry][k] = hlsToRgb(hue, limitLightness(lightness + 70 * k), saturation);
}

}  // namespace

Rgb hlsToRgb(int hue, int lightness, int saturation) {
    if (saturation == 0) {
        const int v = lightness * kRgbMax / kHlsMax;
        return {v, v, v};
    }
    const int m2 = lightness <= kHlsMax / 2 ? (lightness * (kHlsMax + saturation) + kHlsMax / 2) / kHlsMax
                                            : lightness + saturation - (lightness * saturation + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * lightness - m2;
    const int third = kHlsMax / 3;
    return {(hueToChannel(m1, m2, hue + third) * kRgbMax + kHlsMax / 2) / kHlsMax,
            (hueToChannel(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax,
            (hueToChannel(m1, m2, hue - third) * kRgbMax + kHlsMax / 2) / kHlsMax};
}

CableColourTable makeCableColourTable() {
    CableColourTable t{};
    t.shade[0][0] = {50, 50, 50};
    t.shade[0][1] = {100, 100, 100};
    t.shade[0][2] = {200, 200, 200};
    // Each slot column turns the hue circle a little further, so neighbouring
    // modules differ; within a column the four outputs are a quarter apart.
    for (int column = 0; column < 10; ++column) {
        const int o = 120 + 23 * column;
        const int e = 4 * column + 1;
        setEntry(t, e, (o - 120) % kHlsMax, 60, 200);
        setEntry(t, e + 1, (o - 60) % kHlsMax, 50, 170);
        setEntry(t, e + 2, o % kHlsMax, 30, 150);
        setEntry(t, e + 3, (o + 60) % kHlsMax, 30, 120);
    }
    setEntry(t, 41, 80, 40, 178);   // keyboard CV: green
    setEntry(t, 42, 160, 40, 180);  // keyboard Gate: blue
    return t;
}
