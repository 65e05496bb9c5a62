// The plug-in instance as its editor reaches it. The plug-in format's binding
// implements it, so the editor needs neither the binding nor the engine.
#pragma once

#include <string>

#include "core/Lamp.h"
#include "core/Parameter.h"

class EditorOwner {
public:
    // The registry's 271 entries (the parameters and the screen entry): kinds,
    // placement, names, readouts, and the field where the editor keeps each
    // entry's control while it is open.
    virtual ParamRecord* parameterEntries() = 0;
    // Index of the entry with that name (case ignored), or -1.
    virtual int findParameter(const char* name) const = 0;
    // The stored, clamped value of entry index; 0 outside 0..270.
    virtual float getParameter(int index) = 0;
    // A write by the user: stored (and shown) as every write is, then
    // reported to the host as automation.
    virtual void setParameterAutomated(int index, float value) = 0;
    // The host's touch automation: the start and the end of one gesture's
    // changes of parameter index.
    virtual bool beginEdit(int index) = 0;
    virtual bool endEdit(int index) = 0;

    // Any thread (the on-screen keyboard): notes queued for the audio thread.
    virtual void postNoteOn(int key, int velocity) = 0;
    virtual void postNoteOff(int key) = 0;
    // The key held by voice lane v 0..7 (poly) or stack entry v (mono); 0 for
    // none.
    virtual int heldKey(int lane) const = 0;
    // The eight panel lamps of slot 1..10, or null when there is no such slot.
    virtual LampRecord* lamps(int slot) = 0;

    // MIDI learn, any thread (the editor's). learnController: the next
    // control change reaching the instance whose controller can be learned
    // (1..127 except 64, 123 and 126) becomes the controller of parameter
    // index 0..269, replacing the one it had; a learn still waiting is given
    // up. learningParameter: the parameter waiting, or -1. controllerOf: the
    // controller 1..127 that drives index, or -1 for none. forgetController:
    // index loses its controller. Each instance learns on its own.
    virtual void learnController(int index) = 0;
    virtual void cancelLearning() = 0;
    virtual int learningParameter() const = 0;
    virtual int controllerOf(int index) const = 0;
    virtual void forgetController(int index) = 0;

    // The settings file beside the library (where the editor keeps its zoom);
    // empty when there is none.
    virtual std::string settingsPath() const = 0;

protected:
    ~EditorOwner() = default;
};
