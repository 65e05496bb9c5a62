#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/Instance.h"

namespace {

// Comparing bit patterns shows that the hex digits were taken over exactly, also for tiny values
// that a tolerant float comparison would blur.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<char> chunkOf(Tessarine& t, bool preset) {
    void* data = nullptr;
    int n = t.getChunk(&data, preset);
    const char* p = static_cast<const char*>(data);
    // Copying the bytes keeps the result independent of the instance's buffer, so chunks from
    // before and after a change can be compared.
    return std::vector<char>(p, p + n);
}

// Builds a chunk from entries: magic, then each entry and its NUL.
std::vector<char> makeChunk(const std::vector<std::string>& entries, const char* magic = "1sh4") {
    std::vector<char> c(magic, magic + 4);
    for (const std::string& e : entries) {
        c.insert(c.end(), e.begin(), e.end());
        c.push_back(0);
    }
    // This extra NUL forms an empty entry, which ends the list.
    c.push_back(0);
    return c;
}

// Taking the vector by value gives setChunk a writable buffer without touching the caller's data.
// The result 1 does not show that anything was loaded, since foreign data returns 1 as well.
void setChunk(Tessarine& t, std::vector<char> c, bool preset) {
    EXPECT_EQ(t.setChunk(c.data(), (vst::Int32)c.size(), preset), 1);
}

std::string name(Tessarine& t, int program) {
    char text[64] = "x";
    EXPECT_TRUE(t.getProgramNameIndexed(0, program, text));
    return text;
}

}  // namespace

class PatchText : public ::testing::Test {
protected:
    TestInstance t;
};

TEST_F(PatchText, ProgramChunkLayoutIsExact) {
    char init[] = "Init";
    t->setProgramName(init);
    for (int i = 0; i < 270; ++i) t->setParameter(i, 0.5f);
    std::vector<char> c = chunkOf(*t, true);
    // The size does not depend on the length of the program name. It equals 4 + 270 * 19, and the
    // bank size in the next test equals 4 + 128 * 5130. What the text does not fill must be zero,
    // as the last loop checks.
    ASSERT_EQ(c.size(), 5134u);
    EXPECT_EQ(std::memcmp(c.data(), "\x31\x73\x68\x34", 4), 0);
    std::string expected = "_Name_=Init";
    expected.push_back(0);
    for (int i = 0; i < 270; ++i) {
        char name[16];
        t->getParameterName(i, name);
        // 3f000000 is the bit pattern of 0.5f, the value given to every parameter above.
        expected += std::string(name) + "=3f000000";
        expected.push_back(0);
    }
    ASSERT_LT(expected.size() + 4, c.size());
    EXPECT_EQ(std::string(c.data() + 4, expected.size()), expected);
    EXPECT_EQ(expected.substr(expected.size() - 19), std::string("MasterPan=3f000000") + '\0');
    for (size_t i = 4 + expected.size(); i < c.size(); ++i) ASSERT_EQ(c[i], 0) << i;
}

TEST_F(PatchText, FactoryProgramZeroInBothForms) {
    std::vector<char> p = chunkOf(*t, true);
    ASSERT_EQ(p.size(), 5134u);
    EXPECT_STREQ(p.data() + 4, "_Name_=1 Osc Basic");
    // The name entry takes 7 + 11 characters and a NUL, 19 bytes in all. In a bank the program
    // number makes it 21, and "00M1Type=3c23d70a" with its NUL takes 18.
    EXPECT_STREQ(p.data() + 4 + 19, "M1Type=3c23d70a");
    std::vector<char> b = chunkOf(*t, false);
    ASSERT_EQ(b.size(), 656644u);
    EXPECT_STREQ(b.data() + 4, "00_Name_=1 Osc Basic");
    EXPECT_STREQ(b.data() + 4 + 21, "00M1Type=3c23d70a");
    EXPECT_STREQ(b.data() + 4 + 21 + 18, "00M1Sli1=3f800000");
    EXPECT_EQ(name(*t, 3), "Most Simple Patch");
    EXPECT_EQ(name(*t, 127), "Empty");
}

TEST_F(PatchText, BankRoundTripIsByteIdenticalInAFreshInstance) {
    // Give every program something of its own first.
    char nm[32];
    // Programs 0, 9, 18 and so on up to 126 get a name and one changed parameter of their own. For
    // p = 9 that is 0.123 + 0.009 = 0.132, the value checked after loading.
    for (int p = 0; p < 128; p += 9) {
        t->setProgram(p);
        std::snprintf(nm, sizeof nm, "Prog %d", p);
        t->setProgramName(nm);
        t->setParameter(p, 0.123f + (float)p / 1000.0f);
    }
    // Saving while program 5 is selected lets the later check show that loading leaves the
    // receiver on its own program 0.
    t->setProgram(5);
    std::vector<char> saved = chunkOf(*t, false);
    TestInstance fresh;
    setChunk(*fresh, saved, false);
    EXPECT_EQ(chunkOf(*fresh, false), saved);
    EXPECT_EQ(fresh->getProgram(), 0);  // setChunk never changes the program number
    EXPECT_EQ(name(*fresh, 9), "Prog 9");
    EXPECT_FLOAT_EQ(fresh->program(9).values[9].load(), 0.132f);
    // The current program (0) was re-applied to the registry.
    for (int i = 0; i < 270; ++i) ASSERT_EQ(fresh->getParameter(i), fresh->program(0).values[i].load()) << i;
}

TEST_F(PatchText, ProgramChunkReadingRules) {
    t->setProgram(2);
    setChunk(*t,
             makeChunk({"_Name_=Lead", "m1type=3c23d70a", "_name_=Ignored", "M1Sli1=3F800000", "Scr=3f000000",
                        "NoSuchKey=3f000000", "M1Sli2", "M1Sli3=zz", "M1Sli4= 3e800000", "M1Sli5=0x3e80",
                        "M1Knb1=3f000000", "M1Knb1=3e800000", "MasterVol=40000000"}),
             true);
    EXPECT_EQ(name(*t, 2), "Lead");
    EXPECT_EQ(bits(t->getParameter(0)), 0x3c23d70au);
    EXPECT_EQ(t->getParameter(1), 1.0f);
    EXPECT_EQ(t->getParameter(270), 0.0f);         // "Scr" is not part of a program
    EXPECT_EQ(t->getParameter(4), 0.25f);          // leading white space skipped
    EXPECT_EQ(bits(t->getParameter(5)), 0x3e80u);  // "0x" counts toward the eight characters
    EXPECT_EQ(t->getParameter(7), 0.25f);          // the later entry wins
    EXPECT_EQ(t->getParameter(kMasterVol), 1.0f);
    EXPECT_EQ(t->program(2).values[kMasterVol].load(), 1.0f);
}

TEST_F(PatchText, BankChunkReadingRules) {
    const float before3 = t->program(3).values[0].load();
    // Program numbers are hex in either case: 7f and 7F both mean 127, while 80 is 128, one past
    // the last program.
    setChunk(*t,
             makeChunk({"05_Name_=Five", "7fM1Type=3c23d70a", "80M1Type=3f000000", "7F_Name_=Last", "0", "",
                        "05MasterVol=40000000", "zzM1Sli1=3f800000", "03M1Typ=3f800000"}),
             false);
    // An empty entry ends the list: nothing after "0" was read.
    EXPECT_EQ(name(*t, 5), "Five");
    EXPECT_EQ(bits(t->program(127).values[0].load()), 0x3c23d70au);
    EXPECT_EQ(name(*t, 127), "Last");
    EXPECT_NE(t->program(5).values[kMasterVol].load(), 2.0f);

    // The same MasterVol entry is sent again, this time with no empty entry ahead of it, so it is
    // read. "M1Typ" is only part of a name and must not match M1Type.
    setChunk(*t, makeChunk({"05MasterVol=40000000", "zzM1Sli1=3f000000", "03M1Typ=3f800000"}), false);
    EXPECT_EQ(t->program(5).values[kMasterVol].load(), 2.0f);  // stored unchanged
    EXPECT_EQ(t->program(0).values[1].load(), 0.5f);           // no hex digit in the number: program 0
    EXPECT_EQ(t->program(3).values[0].load(), before3);
    // Selecting a program applies its values and writes the clamped ones back, so the stored 2.0
    // becomes 1.0.
    t->setProgram(5);
    EXPECT_EQ(t->getParameter(kMasterVol), 1.0f);  // clamped when applied
    EXPECT_EQ(t->program(5).values[kMasterVol].load(), 1.0f);
}

// Entries keep their first 287 characters: a '=' beyond them leaves no
// value, digits beyond them are not read. The last entry may end with the
// data instead of a NUL.
TEST_F(PatchText, LongEntriesAndAnUnterminatedEnd) {
    t->setProgram(1);
    const float sli1 = t->getParameter(1);
    std::vector<char> c =
        makeChunk({"M1Sli1" + std::string(281, ' ') + "=3f800000", "M1Sli2=" + std::string(277, ' ') + "3e800000",
                   "M1Sli3=3f000000" + std::string(300, 'z'), "M1Sli5=3f000000"});
    for (char ch : std::string("M1Sli4=3e8")) c.push_back(ch);  // the final NUL becomes this entry
    c.erase(c.end() - 11);
    setChunk(*t, c, true);
    EXPECT_EQ(t->getParameter(1), sli1);          // the '=' is the 288th character: no value
    EXPECT_EQ(bits(t->getParameter(2)), 0x3e8u);  // the 287 characters end after "3e8"
    EXPECT_EQ(t->getParameter(3), 0.5f);
    EXPECT_EQ(bits(t->getParameter(4)), 0x3e8u);
    EXPECT_EQ(t->getParameter(5), 0.5f);
}

// The program and the chunk keep 27 characters of a name; a host asking
// for it (effGetProgramName, effGetProgramNameIndexed) gets at most 23 and
// the terminator, the 24 bytes hosts give for it, and nothing beyond.
TEST_F(PatchText, NamesKeep27CharactersAndHostsGetTheir24Bytes) {
    char longName[] = "A name that is much longer than twenty-seven characters";
    auto dispatch = [&](vst::Int32 opcode, vst::Int32 index, void* ptr) {
        vst::AEffect* e = t->getAeffect();
        return e->dispatcher(e, opcode, index, 0, ptr, 0.0f);
    };
    dispatch(vst::effSetProgramName, 0, longName);
    setChunk(*t, makeChunk({"01_Name_=" + std::string(40, 'x')}), false);

    std::vector<char> program = chunkOf(*t, true);
    EXPECT_EQ(std::string(program.data() + 4), "_Name_=" + std::string(longName).substr(0, 27));
    std::vector<char> bank = chunkOf(*t, false);
    const std::string entry = "01_Name_=" + std::string(27, 'x') + '\0';
    EXPECT_NE(std::search(bank.begin(), bank.end(), entry.begin(), entry.end()), bank.end());

    struct {
        vst::Int32 opcode, index;
        std::string want;
    } const cases[] = {{vst::effGetProgramName, 0, std::string(longName).substr(0, 23)},
                       {vst::effGetProgramNameIndexed, 0, std::string(longName).substr(0, 23)},
                       {vst::effGetProgramNameIndexed, 1, std::string(23, 'x')}};
    for (const auto& c : cases) {
        char text[64];
        std::memset(text, '#', sizeof text);
        dispatch(c.opcode, c.index, text);
        EXPECT_EQ(std::string(text), c.want) << c.opcode << " " << c.index;
        EXPECT_EQ(std::string(text + 24, 40), std::string(40, '#')) << "written beyond 24 bytes";
    }
}

TEST_F(PatchText, ProgramSelectionAndIndexedNames) {
    // Writing straight into program 5 while program 0 is current bypasses the clamp in
    // setParameter, so 3.0 stays stored until the program is selected.
    t->program(5).values[3].store(0.75f);
    t->program(5).values[4].store(3.0f);
    t->setProgram(5);
    EXPECT_EQ(t->getProgram(), 5);
    EXPECT_EQ(t->getParameter(3), 0.75f);
    EXPECT_EQ(t->getParameter(4), 1.0f);
    for (int i = 0; i < 270; ++i) {
        float v = t->program(5).values[i].load();
        ASSERT_EQ(t->getParameter(i), v < 0 ? 0.0f : (v > 1 ? 1.0f : v)) << i;
    }
    // 128 is one past the last program; the call must leave the selection as it was.
    t->setProgram(128);
    EXPECT_EQ(t->getProgram(), 5);
    char text[64];
    EXPECT_TRUE(t->getProgramNameIndexed(0, 127, text));
    EXPECT_FALSE(t->getProgramNameIndexed(0, 128, text));
    EXPECT_FALSE(t->getProgramNameIndexed(0, -1, text));
}

TEST_F(PatchText, ForeignOrBrokenDataChangesNothing) {
    std::vector<char> before = chunkOf(*t, false);
    std::vector<char> foreign = makeChunk({"00M1Type=3f800000"}, "XXXX");
    EXPECT_EQ(t->setChunk(foreign.data(), (vst::Int32)foreign.size(), false), 1);
    EXPECT_EQ(t->setChunk(nullptr, 100, false), 1);
    // Three bytes are too few to hold the four-byte magic.
    char three[3] = {'1', 's', 'h'};
    EXPECT_EQ(t->setChunk(three, 3, true), 1);
    EXPECT_EQ(chunkOf(*t, false), before);
    EXPECT_EQ(t->setChunk(nullptr, 100, true), 1);
}

TEST_F(PatchText, SurvivesRandomAndMalformedInput) {
    // The fixed seed makes every run produce the same inputs, so a failing round can be repeated.
    std::mt19937 rng(1234);
    std::vector<char> valid = chunkOf(*t, false);
    for (int round = 0; round < 400; ++round) {
        std::vector<char> c;
        int mode = round % 4;
        if (mode == 0) {  // random bytes after a good magic, no terminator at the end
            c.assign({'1', 's', 'h', '4'});
            int n = (int)(rng() % 2000);
            for (int i = 0; i < n; ++i) c.push_back((char)(rng() % 256));
        } else if (mode == 1) {  // a valid bank with random corruptions, cut short
            c = valid;
            // Offsets start at 4 to keep the magic intact; otherwise the chunk could be rejected
            // before its entries are parsed.
            for (int k = 0; k < 50; ++k) c[4 + rng() % (c.size() - 4)] = (char)(rng() % 256);
            c.resize(4 + rng() % (c.size() - 4));
        } else if (mode == 2) {  // very long entries and odd values
            c.assign({'h', 'j', 'v', '1'});
            // Up to 599 value characters take the entry well past the 287 that are kept, and no
            // NUL follows it.
            std::string e = "00M1Sli1=" + std::string(rng() % 600, (char)('0' + rng() % 70));
            c.insert(c.end(), e.begin(), e.end());
        } else {  // random text entries
            c.assign({'1', 's', 'h', '4'});
            for (int k = 0; k < 30; ++k) {
                std::string e;
                int n = (int)(rng() % 40);
                for (int i = 0; i < n; ++i) e.push_back((char)(' ' + rng() % 95));
                c.insert(c.end(), e.begin(), e.end());
                c.push_back(0);
            }
        }
        std::vector<char> copy = c;  // exact size: reading past it would be caught by sanitizers
        // The mode uses the two low bits of round and this flag the next one, so each mode runs 50
        // times as a bank and 50 times as a program.
        t->setChunk(copy.data(), (vst::Int32)copy.size(), (round & 4) != 0);
        for (int i = 0; i <= 270; ++i) {
            float v = t->getParameter(i);
            // Written as a positive range test, this also fails for NaN, which v < 0 || v > 1
            // would miss.
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "round " << round << " parameter " << i;
        }
    }
    // A valid chunk restored after all that still round-trips exactly.
    setChunk(*t, valid, false);
    EXPECT_EQ(chunkOf(*t, false), valid);
}
