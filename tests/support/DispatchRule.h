// The block renderer's event timing, written out for tests to compare with:
// render m (m = 1, 2, ...) happens when the host has been given 128 m
// frames. An event handed to processEvents at host frame s with deltaFrames
// d is applied after render floor(s / 128) + max(1, ceil(d / 128)), the
// first one whose block counter reaches d, unless the next processEvents (at
// host frame next; -1 for none) comes before that render: then it is
// applied there, after the floor(next / 128) renders done by then.
#pragma once

#include <algorithm>

// The number of renders done before the event is applied.
inline int rendersBeforeDispatch(int s, int delta, int next) {
    int m = s / 128 + std::max(1, (delta + 127) / 128);
    if (next >= 0 && 128 * m > next) m = next / 128;
    return m;
}

// The same for an event at host frame `frame` of a host that calls
// processEvents before every call of `block` frames.
inline int rendersBeforeDispatch(int block, int frame) {
    const int s = frame / block * block;
    return rendersBeforeDispatch(s, frame - s, s + block);
}
