// The LV2 UI of the instrument: the plug-in's editor in an X11 window
// embedded in the host's parent window. The UI runs apart from the plug-in
// instance, so it keeps its own copy of the instrument's parameters (an
// Instrument that never renders), whose sections write the readouts and
// whose registry the editor draws. Values reach the copy from the host's port
// events and from the plug-in's notify messages; gestures write the copy and
// the plug-in's ports through the host's write function, and notes of the
// on-screen keyboard go to the plug-in's event input as MIDI.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/EditorOwner.h"
#include "editor/GUIEditor.h"
#include "engine/Instrument.h"

class Lv2UiOwner;

// The editor, asking the host for its window's size through ui:resize.
class Lv2Editor final : public GUIEditor {
public:
    Lv2Editor(Lv2UiOwner& owner, const LV2UI_Resize* resize);
    bool askHostToResize(int width, int height) override;

private:
    const LV2UI_Resize* resize_;
};

class Lv2UiOwner final : public EditorOwner, private EngineHost {
public:
    struct Host {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        const LV2_URID_Map* map = nullptr;
        const LV2UI_Touch* touch = nullptr;
        std::string settingsPath;  // the plug-in's settings file
    };
    explicit Lv2UiOwner(const Host& host);
    ~Lv2UiOwner();

    // ---- the host's calls (user-interface thread) ----
    // A port's value or a message on the notify output (eventTransfer).
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    void setSampleRate(float rate) { mirror_->setSampleRate(rate); }
    // The editor whose value holders follow the copy (null while none).
    void setEditor(GUIEditor* editor) { editor_ = editor; }
    Instrument& mirror() { return *mirror_; }

    // ---- EditorOwner ----
    ParamRecord* parameterEntries() override { return mirror_->registry().entries(); }
    int findParameter(const char* name) const override { return mirror_->findParameter(name); }
    float getParameter(int index) override { return mirror_->getParameter(index); }
    void setParameterAutomated(int index, float value) override;
    bool beginEdit(int index) override;
    bool endEdit(int index) override;
    void postNoteOn(int key, int velocity) override;
    void postNoteOff(int key) override;
    int heldKey(int lane) const override;
    LampRecord* lamps(int slot) override;
    // MIDI learn: asked of the plug-in on its event input; what the map holds
    // as its last Controllers message told (the request already counts).
    void learnController(int index) override;
    void cancelLearning() override;
    int learningParameter() const override { return learning_; }
    int controllerOf(int index) const override;
    void forgetController(int index) override;
    std::string settingsPath() const override { return host_.settingsPath; }

private:
    // EngineHost
    bool hostTime(double&, double&) override { return false; }
    void parameterWritten(int index, float value) override;
    void parameterAutomated(int, float) override {}

    void sendMidi(unsigned char status, unsigned char data1, unsigned char data2);
    void writePort(int index, float value);

    Host host_;
    std::unique_ptr<Instrument> mirror_;
    GUIEditor* editor_ = nullptr;
    void takeActivity(const LV2_Atom_Object* obj);
    void takeControllers(const LV2_Atom_Object* obj);
    // A Learn or Forget request with the index to the plug-in's event input.
    void sendRequest(LV2_URID type, int index);

    LV2_URID eventTransfer_ = 0, midiEvent_ = 0, atomFloat_ = 0, atomInt_ = 0, atomObject_ = 0, atomVector_ = 0,
             parameterChange_ = 0, indexKey_ = 0, valueKey_ = 0, activity_ = 0, lampsKey_ = 0, keysKey_ = 0, learn_ = 0,
             forget_ = 0, controllers_ = 0, learningKey_ = 0, controllersKey_ = 0;
    int learning_ = -1;
    int controllerOf_[kNumParams];
    // The key of each voice lane as the plug-in last reported, and keys
    // pressed on the on-screen keyboard since; 0 for none.
    int held_[8] = {};
};
