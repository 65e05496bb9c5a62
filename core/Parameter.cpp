#include "core/Parameter.h"

namespace {
const Atomic<float> kUnboundValue{0.0f};
}  // namespace

ParamBinding::ParamBinding() : value(&kUnboundValue) {}

void ParamBinding::unbind() {
    value = &kUnboundValue;
    text.clear();
}
