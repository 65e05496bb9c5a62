#include "core/Lanes.h"

const OutputPort& silentPort() {
    static const OutputPort port;  // zero-initialised, never written
    return port;
}
