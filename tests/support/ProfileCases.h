// How the Windows profile functions read a settings file, measured: each
// text below was written as a file and read with GetPrivateProfileIntA
// ("midicc", "K", 1234, file) by a 64-bit program built with mingw-w64 and
// run under Wine 8.0. The Linux reader must give the same numbers
// (tests/shell/ProfileTest.cpp), and the Windows check program
// (tools/winhost) measures the table again each time the Windows build is
// checked under Wine.
#pragma once

#include <string_view>

namespace profilecases {

using namespace std::string_view_literals;

// Expected results for reading one integer key, K of section midicc, kept as plain data so that
// the Linux reader and the Windows check program can be held to the same numbers. One table varies
// the value text inside a fixed file, the other varies the whole file. The default given to the
// read is a number that no row's digits would produce, so a result of 1234 means that no value was
// found, while 0 means that a value was found but did not start with a number.
constexpr int kDefault = 1234;

// The value of K in the file "[midicc]\r\nK=<value>\r\n".
struct NumberCase {
    // A string view keeps the length of its literal, so the bytes here may be control characters
    // or parts of longer encodings. Nothing may rely on a terminating NUL when the text is put
    // into a file.
    std::string_view value;
    // The signed 32-bit result. Values wrap modulo 2^32 instead of saturating: 99999999999 minus
    // 23 * 4294967296 leaves 1215752191, and 4294967295 reads as -1.
    int result;
};

// Rows come in groups: prefixes (lower-case 0x, 0o and 0b count, upper-case ones stop after the 0,
// and 017 is decimal), overflow, signs, trailing text, blanks, quotes and length. Unquoted text is
// cut after 29 characters, so thirty characters ending in 74 give 7, and 0b with 32 ones keeps 27
// of them, 134217727. Literals such as "\x01" "7" are split because a hex escape would otherwise
// swallow the digit after it. The smallest int is written as -2147483647 - 1 because 2147483648
// does not fit an int.
inline constexpr NumberCase kNumbers[] = {
    {"74"sv, 74},
    {"0x4a"sv, 74},
    {"0x4A"sv, 74},
    {"0X4a"sv, 0},
    {"0x"sv, 0},
    {"0xg"sv, 0},
    {"0b101"sv, 5},
    {"0B101"sv, 0},
    {"0o17"sv, 15},
    {"0O17"sv, 0},
    {"017"sv, 17},
    {"08"sv, 8},
    {"0b2"sv, 0},
    {"0o9"sv, 0},
    {"0z"sv, 0},
    {"-99999999999"sv, -1215752191},
    {"99999999999"sv, 1215752191},
    {"4294967295"sv, -1},
    {"4294967296"sv, 0},
    {"4294967297"sv, 1},
    {"2147483647"sv, 2147483647},
    {"2147483648"sv, -2147483647 - 1},
    {"-2147483648"sv, -2147483647 - 1},
    {"-2147483649"sv, 2147483647},
    {"-1"sv, -1},
    {"-0"sv, 0},
    {"-0x10"sv, -16},
    {"0x-10"sv, 0},
    {"0xffffffff"sv, -1},
    {"0x100000000"sv, 0},
    {"-0x80000000"sv, -2147483647 - 1},
    {"0o37777777777"sv, -1},
    {"0o40000000000"sv, 0},
    {"+5"sv, 5},
    {"++5"sv, 0},
    {"+-5"sv, 0},
    {"--5"sv, 0},
    {"- 5"sv, 0},
    {"12abc"sv, 12},
    {"abc"sv, 0},
    {"1e3"sv, 1},
    {"1.9"sv, 1},
    {"-1.9"sv, -1},
    {".5"sv, 0},
    {"74;comment"sv, 74},
    {"74 ;comment"sv, 74},
    {"=74"sv, 0},
    {"7=4"sv, 7},
    {"1 2"sv, 1},
    {"255"sv, 255},
    {"256"sv, 256},
    {"300"sv, 300},
    {"0"sv, 0},
    {""sv, 1234},
    {" "sv, 1234},
    {"  7"sv, 7},
    {"\t7"sv, 7},
    {"7 "sv, 7},
    {"7\t"sv, 7},
    {"\x01"
     "7"sv,
     7},
    {"\x0b"
     "7"sv,
     7},
    {"\x0c"
     "7"sv,
     7},
    {"\x1a"
     "7"sv,
     7},
    {"7\x1a"sv, 7},
    {"\x01-5"sv, -5},
    {"-\x01"
     "5"sv,
     0},
    {"\xa0"
     "7"sv,
     0},
    {"\xef\xbc\x97"sv, 0},
    {"\"74\""sv, 74},
    {"'74'"sv, 74},
    {"\"74"sv, 0},
    {"74\""sv, 74},
    {"\"\""sv, 1234},
    {"\" 74\""sv, 74},
    {"'-3'"sv, -3},
    {"\""sv, 0},
    {"\"\"\""sv, 0},
    {"'\"5\"'"sv, 0},
    {"\"5'"sv, 0},
    {"1234567890123456789012345678"sv, -1103563954},
    {"12345678901234567890123456789"sv, 1849262357},
    {"123456789012345678901234567890"sv, 1849262357},
    {"1234567890123456789012345678901234567890"sv, 1849262357},
    {"\"1234567890123456789012345678\""sv, -1103563954},
    {"\"12345678901234567890123456789\""sv, -1103563954},
    {"\"123456789012345678901234567890\""sv, 1849262357},
    {"000000000000000000000000000074"sv, 7},
    {"00000000000000000000000000074"sv, 74},
    {"-00000000000000000000000000074"sv, -7},
    {"0x00000000000000000000000004a"sv, 74},
    {"0b11111111111111111111111111111111"sv, 134217727},
};

// Key K of section midicc in a whole file.
struct FileCase {
    // Names the rule that the row shows, so that a failing row can be reported in words instead of
    // raw bytes.
    const char* what;
    // The complete file, line ends included. It must stay a view built with the sv suffix: several
    // rows hold a NUL in the middle, and a plain C string would end there and test a shorter file.
    std::string_view text;
    int result;
};

// Each row changes one thing about a file that would otherwise give 5. A result of 1234 means that
// the section or key was not matched or had an empty value; 0 means that the value was reached but
// is no number, as in "K = = 5". Rows with two candidates give them different numbers, 5 and 6, so
// the result tells which one won. The last row is a value so long that its final 5 is never
// reached.
inline constexpr FileCase kFiles[] = {
    {"utf-8 byte-order mark", "\xef\xbb\xbf[midicc]\r\nK=5\r\n"sv, 5},
    {"byte-order mark, LF", "\xef\xbb\xbf[midicc]\nK=5\n"sv, 5},
    {"byte-order mark, spaces", "\xef\xbb\xbf  [midicc]\r\nK=5\r\n"sv, 5},
    {"two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf[midicc]\r\nK=5\r\n"sv, 1234},
    {"part of a byte-order mark", "\xef\xbb[midicc]\r\nK=5\r\n"sv, 1234},
    {"byte-order mark before the key", "[midicc]\r\n\xef\xbb\xbfK=5\r\n"sv, 1234},
    {"LF", "[midicc]\nK=5\n"sv, 5},
    {"CR", "[midicc]\rK=5\r"sv, 5},
    {"LF CR", "[midicc]\n\rK=5\n\r"sv, 5},
    {"CR inside a value", "[midicc]\r\nK=5\r6\r\n"sv, 5},
    {"no final line break", "[midicc]\r\nK=5"sv, 5},
    {"blank lines", "\r\n\r\n[midicc]\r\n\r\nK=5\r\n"sv, 5},
    {"upper-case section and key", "[MIDICC]\r\nk=5\r\n"sv, 5},
    {"spaces in the header", "[ midicc ]\r\nK=5\r\n"sv, 5},
    {"tabs in the header", "[\tmidicc\t]\r\nK=5\r\n"sv, 5},
    {"indented header", "  [midicc]\r\nK=5\r\n"sv, 5},
    {"^Z before the header", "\x1a[midicc]\r\nK=5\r\n"sv, 5},
    {"text after the header", "[midicc] junk\r\nK=5\r\n"sv, 5},
    {"header ends at its last bracket", "[midicc]]\r\nK=5\r\n"sv, 1234},
    {"bracket inside the header", "[mid]icc]\r\nK=5\r\n"sv, 1234},
    {"unclosed header", "[midicc\r\nK=5\r\n"sv, 1234},
    {"space inside the name", "[mid icc]\r\nK=5\r\n"sv, 1234},
    {"header and key on one line", "[midicc]K=5\r\n"sv, 1234},
    {"key before any section", "K=5\r\n[midicc]\r\n"sv, 1234},
    {"key in another section", "[other]\r\nK=5\r\n[midicc]\r\n"sv, 1234},
    {"next section ends it", "[midicc]\r\n[other]\r\nK=5\r\n"sv, 1234},
    {"second section of the name", "[midicc]\r\nJ=1\r\n[midicc]\r\nK=6\r\n"sv, 1234},
    {"first section of the name wins", "[midicc]\r\nk=5\r\n[MIDICC]\r\nK=6\r\n"sv, 5},
    {"first key wins", "[midicc]\r\nK=5\r\nK=6\r\n"sv, 5},
    {"first key without = hides the next", "[midicc]\r\nK\r\nK=5\r\n"sv, 1234},
    {"first key empty hides the next", "[midicc]\r\nK=\r\nK=5\r\n"sv, 1234},
    {"spaces around key and value", "[midicc]\r\n  K  =  5  \r\n"sv, 5},
    {"tabs around key and value", "[midicc]\r\n\tK\t=\t5\t\r\n"sv, 5},
    {"vertical tab and form feed",
     "[midicc]\r\n\x0bK\x0b=\x0c"
     "5\r\n"sv,
     5},
    {"^Z around key and value",
     "[midicc]\r\n\x1aK\x1a=\x1a"
     "5\r\n"sv,
     5},
    {"control character before the key", "[midicc]\r\n\x01K=5\r\n"sv, 1234},
    {"key without =", "[midicc]\r\nK\r\n"sv, 1234},
    {"empty value", "[midicc]\r\nK=\r\n"sv, 1234},
    {"= after =", "[midicc]\r\nK = = 5\r\n"sv, 0},
    {"comment", "[midicc]\r\n;K=5\r\n"sv, 1234},
    {"# is part of the key", "[midicc]\r\n#K=5\r\nK=6\r\n"sv, 6},
    {"space inside the key", "[midicc]\r\nK K=5\r\nK=6\r\n"sv, 6},
    {"NUL ends the value",
     "[midicc]\r\nK=5\x00"
     "9\r\n"sv,
     5},
    {"NUL before the value",
     "[midicc]\r\nK=\x00"
     "5\r\n"sv,
     1234},
    {"NUL ends the key", "[midicc]\r\nK\x00x=5\r\n"sv, 5},
    {"NUL after a space ends the key", "[midicc]\r\nK \x00=5\r\n"sv, 1234},
    {"NUL at the start of a line", "[midicc]\r\n\x00K=7\r\nK=5\r\n"sv, 5},
    {"NUL ends the section name", "[midicc\x00]\r\nK=5\r\n"sv, 5},
    {"NUL inside the section name", "[mid\x00icc]\r\nK=5\r\n"sv, 1234},
    {"NUL after a space in the section name", "[midicc \x00]\r\nK=5\r\n"sv, 1234},
    {"NUL after the header", "[midicc]\x00x\r\nK=5\r\n"sv, 5},
    {"quotes end before a NUL", "[midicc]\r\nK=\"5\"\x00x\r\n"sv, 5},
    {"non-ASCII key", "[midicc]\r\nK\xc3\xa9=9\r\nK=5\r\n"sv, 5},
    {"quotes inside tabs", "[midicc]\r\nK=\t\"5\"\t\r\n"sv, 5},
    {"long line",
     "[midicc]\r\nK=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000005\r\n"sv,
     0},
};

}  // namespace profilecases
