# Pitch track of one channel: reads sox's text output (`sox FILE -t dat -`,
# "; " header lines, then one line per frame: time, channel 1, channel 2 ...)
# and prints one line per window of `window` frames:
#   FIRST_FRAME PEAK FREQUENCY_HZ
# FREQUENCY_HZ is 0 when the window is silent (peak below 1e-4) or holds
# fewer than two periods. The frequency comes from the upward zero crossings:
# a crossing counts once the signal has been below -0.25 x peak since the
# last one (so a single-cycle waveform such as a saw, square or sine gives one
# per period, whatever its small wiggles), and its time is interpolated
# between the two samples around zero. Variables: rate (Hz, 44100), window
# (frames, 2205), channel (1 = first).
BEGIN {
    if (rate == "") rate = 44100
    if (window == "") window = 2205
    if (channel == "") channel = 1
    n = 0
}
/^;/ { next }
{ s[n++] = $(channel + 1) + 0 }
END {
    for (a = 0; a + window <= n; a += window) {
        b = a + window
        peak = 0
        for (i = a; i < b; i++) {
            v = s[i] < 0 ? -s[i] : s[i]
            if (v > peak) peak = v
        }
        freq = 0
        if (peak >= 1e-4) {
            h = 0.25 * peak
            armed = 0; count = 0; first = 0; last = 0
            for (i = a; i < b; i++) {
                x = s[i]
                if (x < -h) {
                    armed = 1
                } else if (armed && x >= 0 && i > a) {
                    p = s[i - 1]
                    t = (i - 1) + (-p) / (x - p)
                    if (count == 0) first = t
                    last = t
                    count++
                    armed = 0
                }
            }
            if (count >= 3 && last > first) freq = (count - 1) * rate / (last - first)
        }
        printf "%d %.5f %.3f\n", a, peak, freq
    }
}
