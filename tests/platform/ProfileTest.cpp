// The settings text in memory: read as the Windows profile functions read it
// (the measured table of support/ProfileCases.h), and changed only where a
// key is set.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Profile.h"
#include "support/ProfileCases.h"

using platform::ProfileText;

namespace {

// Makes bytes readable in failure messages: printable ASCII passes through and other bytes become
// a two-digit hex escape, for example a carriage return as \x0d. The backslash is escaped too, so
// two different texts can never show alike. The edit test relies on this, because it compares the
// shown forms instead of the raw bytes.
std::string shown(std::string_view bytes) {
    std::string out;
    // Read as unsigned char, so bytes from 0x80 up, such as those of the byte-order mark, stay
    // within two hex digits instead of being sign-extended where char is signed.
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += (char)c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

TEST(ProfileText, ReadsNumbersAsTheWindowsProfileFunctions) {
    for (const profilecases::NumberCase& c : profilecases::kNumbers) {
        const ProfileText text("[midicc]\r\nK=" + std::string(c.value) + "\r\n");
        EXPECT_EQ(text.getInt("midicc", "K", profilecases::kDefault), c.result) << "value \"" << shown(c.value) << "\"";
    }
}

TEST(ProfileText, ReadsFilesAsTheWindowsProfileFunctionsAndKeepsThemByteForByte) {
    for (const profilecases::FileCase& c : profilecases::kFiles) {
        const ProfileText text(c.text);
        EXPECT_EQ(text.getInt("midicc", "K", profilecases::kDefault), c.result) << c.what;
        // Nothing has been set, so the text must equal the input exactly; normalising line breaks
        // or dropping bytes on loading would fail here.
        EXPECT_EQ(text.text(), c.text) << c.what;
    }
}

TEST(ProfileText, SettingAKeyChangesOnlyItsOwnBytes) {
    using Sets = std::vector<std::pair<const char*, const char*>>;
    const struct {
        const char* what;
        // Held as std::string because one case carries a NUL inside its text: built with an
        // explicit length of 18, it keeps the bytes after the NUL, which a plain literal would
        // lose.
        std::string before;
        // Applied in this order, which decides where new keys land. The values must be decimal
        // numbers, since the read-back converts them with std::stoi.
        Sets sets;
        std::string after;
    } cases[] = {
        {"a value where it stands, spacing kept",
         "; mine\r\n[midicc]\r\n  K = 0x4a  \r\n",
         {{"K", "74"}},
         "; mine\r\n[midicc]\r\n  K = 74  \r\n"},
        {"the same value leaves the line alone", "[midicc]\nK = 5\n", {{"k", "5"}}, "[midicc]\nK = 5\n"},
        {"the text after a NUL goes with the old value",
         std::string("[midicc]\nK=1\0junk\n", 18),
         {{"K", "2"}},
         "[midicc]\nK=2\n"},
        {"new keys after the section's last line, in order",
         "[midicc]\nA=1\n\n[other]\nB=2\n",
         {{"K", "3"}, {"J", "4"}},
         "[midicc]\nA=1\nK=3\nJ=4\n\n[other]\nB=2\n"},
        {"new keys after a comment that ends the section, as Windows puts them",
         "[midicc]\nA=1\n; note\n\n[other]\n",
         {{"K", "3"}},
         "[midicc]\nA=1\n; note\nK=3\n\n[other]\n"},
        {"new keys take the file's line breaks", "[midicc]\r\nA=1\r\n", {{"K", "3"}}, "[midicc]\r\nA=1\r\nK=3\r\n"},
        {"a key without = gets one", "[midicc]\n  K\n", {{"K", "3"}}, "[midicc]\n  K=3\n"},
        {"an empty value is filled before new keys follow",
         "[midicc]\nK=",
         {{"J", "1"}, {"K", "5"}},
         "[midicc]\nK=5\nJ=1"},
        {"the first section of the name and its first key",
         "[midicc]\nK=1\n[MIDICC]\nK=1\n",
         {{"K", "2"}},
         "[midicc]\nK=2\n[MIDICC]\nK=1\n"},
        {"a missing section goes to the end",
         "[other]\nB=2",
         {{"K", "1"}, {"J", "2"}},
         "[other]\nB=2\n[midicc]\nK=1\nJ=2\n"},
        {"an empty text", "", {{"K", "1"}}, "[midicc]\nK=1\n"},
        {"the byte-order mark stays",
         "\xEF\xBB\xBF[midicc]\r\nK=1\r\n",
         {{"K", "2"}, {"J", "3"}},
         "\xEF\xBB\xBF[midicc]\r\nK=2\r\nJ=3\r\n"},
        {"the last write of a key wins",
         "[midicc]\nK=1\n",
         {{"K", "2"}, {"J", "1"}, {"K", "3"}, {"J", "4"}},
         "[midicc]\nK=3\nJ=4\n"},
    };
    for (const auto& c : cases) {
        ProfileText text(c.before);
        // All sets go to the same object, so each one works on the result of those before it. In
        // the last case K becomes 2, J=1 is added below it, then both are overwritten in place,
        // giving K=3 and J=4.
        for (const auto& [key, value] : c.sets) text.setString("midicc", key, value);
        EXPECT_EQ(shown(text.text()), shown(c.after)) << c.what;
        for (const auto& [key, value] : c.sets) {
            std::string_view got;
            ASSERT_TRUE(text.find("midicc", key, got)) << c.what << ": " << key;
        }
        // What was written reads back as written, also from the bytes.
        const ProfileText again(text.text());
        // Only the last set is checked by value, because an earlier one may have been overwritten
        // since. The default of -9 is written by no case, so a key that is not found cannot pass
        // as a match.
        EXPECT_EQ(again.getInt("midicc", c.sets.back().first, -9), std::stoi(c.sets.back().second)) << c.what;
        EXPECT_EQ(text.getInt("midicc", c.sets.back().first, -9), std::stoi(c.sets.back().second)) << c.what;
    }
}
