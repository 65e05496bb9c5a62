#include "core/Dsp.h"
#include "core/PortableMath.h"

#include <cmath>
#include <limits>

namespace {

struct Builder {
    Exp2Tables t;
    Builder() {
        // Computed in double with our own power function and rounded once,
        // so every build has the same correctly rounded entries.
        for (int i = 0; i < 256; ++i)
            t.integer[i] = i < 128 ? (float)std::ldexp(1.0, i) : std::numeric_limits<float>::infinity();
        for (int j = 0; j <= 1024; ++j) t.fraction[j] = (float)portable::pow(2.0, (double)j / 1024.0);
    }
};

}  // namespace

const Exp2Tables& exp2Tables() {
    static const Builder b;
    return b.t;
}
