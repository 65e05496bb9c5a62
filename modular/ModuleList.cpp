#include "modular/Module.h"

void ModuleList::add(Module* m) {
    if (count_ >= kMaxModules || !m) return;
    modules_[count_] = m;
    attachResults_[count_] = m->attach();
    ++count_;
}

void ModuleList::process(float* left, float* right) {
    for (int i = 0; i < count_; ++i) modules_[i]->process(kBlockFrames);
    const float gl = gainL_.load(), gr = gainR_.load();
    if (!source_) {
        for (int i = 0; i < kBlockFrames; ++i) left[i] = right[i] = 0.0f;
        return;
    }
    const float* s = source_->v;
    for (int i = 0; i < kBlockFrames; ++i) {
        left[i] = softClip(s[2 * i] * gl);
        right[i] = softClip(s[2 * i + 1] * gr);
    }
}

void ModuleList::parameterChanged(int index, float value) {
    for (int i = 0; i < count_; ++i) modules_[i]->parameterChanged(index, value);
    const float b = masterVol.get() * 2.0f;
    const float pan = masterPan.get();
    gainL_.store((1.0f - pan) * b);
    gainR_.store(pan * b);
    readoutPercent(masterVol.text, masterVol.get());
    readoutPercent(masterPan.text, masterPan.get());
}

void ModuleList::sampleRateChanged(int rate) {
    for (int i = 0; i < count_; ++i) modules_[i]->sampleRateChanged(rate);
}

void ModuleList::programChanged(int program) {
    for (int i = 0; i < count_; ++i) modules_[i]->programChanged(program);
}

void ModuleList::setMuted(int flag) {
    for (int i = 0; i < count_; ++i) modules_[i]->setMuted(flag);
}
