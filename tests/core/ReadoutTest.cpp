// Readout texts: each routine writes its own format, whatever another
// routine wrote before.
#include <gtest/gtest.h>

#include <string>

#include "core/Readout.h"

namespace {

std::string shown(const ReadoutText& t) {
    wchar_t w[20];
    t.get(w, 20);
    std::string s;
    for (const wchar_t* p = w; *p; ++p) s += (char)*p;
    return s;
}

TEST(Readout, PercentFollowsItsValueAndOtherWriters) {
    ReadoutText t;
    readoutPercent(t, 0.5f);
    EXPECT_EQ(shown(t), "50 %");
    readoutPercent(t, 0.25f);
    EXPECT_EQ(shown(t), "25 %");
    readoutInt(t, 7, true, " cent");
    EXPECT_EQ(shown(t), "+7 cent");
    readoutPercent(t, 0.25f);  // the same value as the last percentage: shown again
    EXPECT_EQ(shown(t), "25 %");
    t.clear();
    readoutPercent(t, 0.25f);
    EXPECT_EQ(shown(t), "25 %");
    readoutString(t, "1/16");
    readoutPercent(t, 0.25f);
    EXPECT_EQ(shown(t), "25 %");
}

}  // namespace
