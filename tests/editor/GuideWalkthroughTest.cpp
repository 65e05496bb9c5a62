// The first patch of the musician's guide (docs/guide.md), made with the
// mouse as the guide tells it on an "Empty" program: the rack ends with the
// parameters of the guide's own command line, no others, and it sounds, its
// filter swept by the LFO.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EditorSupport.h"
#include "kit/CFrame.h"

namespace {

constexpr int kEmptyProgram = 38;

// The program and the parameters that the guide's command line sets.
struct CommandLine {
    int program = -1;
    std::map<std::string, float> sets;
};

CommandLine guideCommandLine() {
    std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/docs/guide.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    const std::size_t start = guide.find("tessarine-host render \"Tessarine x64.so\" lfo-filter.wav");
    CommandLine c;
    if (start == std::string::npos) return c;
    std::istringstream words(guide.substr(start, guide.find("```", start) - start));
    std::string w, previous;
    while (words >> w) {
        if (previous == "--program") c.program = std::stoi(w);
        const std::size_t eq = w.find('=');
        if (previous == "--set" && eq != std::string::npos) c.sets[w.substr(0, eq)] = std::stof(w.substr(eq + 1));
        previous = w;
    }
    return c;
}

class Walkthrough {
public:
    explicit Walkthrough(TestInstance& t) : t_(t), render_(&*t, 100), frame_(nullptr) {
        if (render_.ok()) frame_ = render_.editor().getFrame();
    }
    bool ok() const { return frame_ != nullptr; }

    // The arrow of the slot's title bar, down the menu to the type's item.
    void choose(int slot, int type) {
        const int left = 15 + 75 * (slot - 1);
        drag(left + 65, 10, left + 30, 35 + 15 * (type - 1) + 7);
        render_.settle(4);  // the module slides in
    }
    // From one jack's corner to another's (their centres are 7 pixels in).
    void cable(int x1, int y1, int x2, int y2) { drag(x1 + 7, y1 + 7, x2 + 7, y2 + 7); }
    void drag(int x1, int y1, int x2, int y2) {
        frame_->onMouseDown({x1, y1}, kit::kLButton);
        render_.drawFrame();
        frame_->onMouseMoved({x2, y2}, kit::kLButton);
        render_.drawFrame();
        frame_->onMouseUp({x2, y2}, kit::kLButton, 0);
        render_.drawFrame();
    }

private:
    TestInstance& t_;
    OffscreenEditor render_;
    CFrame* frame_;
};

// How much the sound's top end moves: the largest over the smallest RMS of
// the sample-to-sample differences in 30 ms windows between 1 and 2 s.
double brightnessSwing(TestInstance& t) {
    t.midi({midiEvent(0, 0x90, 48, 100)});
    std::vector<float> left, right;
    t.render(2 * 44100, left, right);
    double lo = 1e9, hi = 0.0;
    const int window = 1323;
    for (int start = 44100; start + window < 2 * 44100; start += window) {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i) {
            const double d = (double)left[i] - (double)left[i - 1];
            sum += d * d;
        }
        const double rms = std::sqrt(sum / window);
        lo = std::min(lo, rms);
        hi = std::max(hi, rms);
    }
    t.midi({midiEvent(0, 0x80, 48, 0)});
    return lo > 0.0 ? hi / lo : 0.0;
}

TEST(GuideWalkthrough, TheFirstPatchByMouseIsTheGuidesCommandLineAndItsFilterWobbles) {
    const CommandLine line = guideCommandLine();
    ASSERT_EQ(line.program, kEmptyProgram);
    ASSERT_GT(line.sets.size(), 30u);

    TestInstance t;
    t->setProgram(kEmptyProgram);
    std::vector<float> before(kNumParams);
    for (int p = 0; p < kNumParams; ++p) before[p] = t->getParameter(p);
    {
        Walkthrough w(t);
        ASSERT_TRUE(w.ok());
        w.choose(1, 1);               // VCO
        w.choose(2, 2);               // VCF
        w.cable(65, 55, 100, 55);     // VCO Out to VCF Sig 1
        w.choose(3, 3);               // VCA
        w.choose(4, 4);               // ADSR
        w.cable(140, 305, 175, 55);   // VCF Out to VCA Sig 1
        w.cable(290, 220, 175, 435);  // ADSR upper Out (right jack) to VCA Mod 1
        w.cable(215, 255, 775, 50);   // VCA Out to mixer input 1
        w.choose(5, 5);               // LFO
        w.cable(365, 220, 120, 435);  // LFO 1's 1/1 to VCF Mod 2
        w.drag(127, 420, 127, 350);   // VCF Mod 2 slider up 70 pixels
    }
    for (int p = 0; p < kNumParams; ++p) {
        char name[32] = {};
        t->getParameterName(p, name);
        const auto it = line.sets.find(name);
        const float want = it != line.sets.end() ? it->second : before[p];
        EXPECT_NEAR(t->getParameter(p), want, 1e-6) << name;
    }
    const double swing = brightnessSwing(t);
    EXPECT_GT(swing, 3.0);

    // Without the LFO's cable the filter stands still.
    t->setParameter(t->findParameter("M2Jk5"), 0.0f);
    t.midi({midiEvent(0, 0xB0, 123, 0)});
    std::vector<float> l, r;
    t.render(44100, l, r);
    EXPECT_LT(brightnessSwing(t), 1.6);
}

}  // namespace
