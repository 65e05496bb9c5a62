/*
 * Codes outside 1..42 and null directory entries give the silent port.
 */
#include "modular/Jacks.h"

const OutputPort* resolveJack(float value, const PortDirectory& directory) {
    int n = jackCode(value);
    if (n >= 1 && n <= 42 && directory.ports[n]) return directory.ports[n];
    return &silentPort();
}
