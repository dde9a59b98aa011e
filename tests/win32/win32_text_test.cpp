// The Windows program's text at its edge, through the system's own tables:
// UTF-8 and UTF-16 both ways, and names in an ANSI code page both ways,
// exact or refused (a best-fit substitute, a default character, bytes that
// are no text). The code pages are given, so that the cases hold in every
// locale.

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/win32_text.h"

namespace zum {
namespace {

TEST(CodePageNames, ExactFormsBothWays) {
    const struct {
        unsigned codePage;
        const char* utf8;
        const char* stored;
    } cases[] = {
        {932, "表計算.txt", "\x95\x5C\x8C\x76\x8E\x5A.txt"},  // 0x5C second bytes
        {932, "ソフト一覧.txt", "\x83\x5C\x83\x74\x83\x67\x88\xEA\x97\x97.txt"},
        {932, "plain.txt", "plain.txt"},
        {1252, "café.txt", "caf\xE9.txt"},
        {936, "日本語.txt", "\xC8\xD5\xB1\xBE\xD5\x5A.txt"},
        {936, "表計算.txt", "\xB1\xED\xD3\x8B\xCB\xE3.txt"},
        {936, "café.txt", "caf\xA8\xA6.txt"},
        // UTF-8 takes no flags: exact by reading back.
        {CP_UTF8, "smile😀.txt", "smile😀.txt"},
        {932, "", ""},
    };
    for (const auto& c : cases) {
        std::string stored, held;
        EXPECT_TRUE(codePageFormOf(c.codePage, c.utf8, stored)) << c.codePage << " " << c.utf8;
        EXPECT_EQ(stored, c.stored) << c.codePage << " " << c.utf8;
        EXPECT_TRUE(utf8FromCodePage(c.codePage, c.stored, held)) << c.codePage << " " << c.utf8;
        EXPECT_EQ(held, c.utf8) << c.codePage;
    }
}

TEST(CodePageNames, NoFormIsRefusedBestFitsAndDefaultCharactersToo) {
    const struct {
        unsigned codePage;
        const char* utf8;
        const char* why;
    } cases[] = {
        {932, "café.txt", "best fit: é as e"},
        {932, "smile😀.txt", "no form: the default character"},
        {1252, "日本語.txt", "no form"},
        {1252, "ａｂｃ.txt", "best fit: full-width letters as a, b, c"},
        {1252, "smile😀.txt", "no form"},
        {936, "smile😀.txt", "no form"},
        {932, "\xE8\xA1", "no UTF-8: a character cut short"},
        {CP_UTF8, "\xED\xA0\x80", "no UTF-8: a surrogate"},
    };
    for (const auto& c : cases) {
        std::string stored;
        EXPECT_FALSE(codePageFormOf(c.codePage, c.utf8, stored)) << c.codePage << " " << c.why << ": " << stored;
    }
}

TEST(CodePageNames, BytesThatAreNoTextAreRefused) {
    const struct {
        unsigned codePage;
        std::string bytes;
    } cases[] = {
        {932, "\x95"},         // a lead byte, and the name ends
        {932, "bad\x81.txt"},  // a lead byte before a byte no second byte can be
        {932, "\xA0.txt"},     // no character in code page 932
        {936, "abc\x81"},      // a lead byte, and the name ends
        {CP_UTF8, "caf\xE9.txt"},
    };
    for (const auto& c : cases) {
        std::string held;
        EXPECT_FALSE(utf8FromCodePage(c.codePage, c.bytes, held)) << c.codePage << ": " << held;
    }
}

TEST(CodePageNames, GB18030HasAFormOfEveryCharacter) {
    if (!IsValidCodePage(54936)) GTEST_SKIP() << "code page 54936 is not installed";
    std::string stored, held;
    ASSERT_TRUE(codePageFormOf(54936, "smile😀", stored));
    EXPECT_EQ(stored, "smile\x94\x39\xFC\x36");
    ASSERT_TRUE(utf8FromCodePage(54936, stored, held));
    EXPECT_EQ(held, "smile😀");
}

TEST(CodePageNames, TheSystemFormsUseTheAnsiCodePage) {
    const NameForms forms = systemNameForms();
    std::string stored, held;
    ASSERT_TRUE(forms.stored("plain.txt", stored));
    EXPECT_EQ(stored, "plain.txt");
    ASSERT_TRUE(forms.held("plain.txt", held));
    EXPECT_EQ(held, "plain.txt");
    // A character of the code page, whatever it is, comes back as itself.
    const char high = static_cast<char>(GetACP() == 932 ? 0x95 : 0xE9);
    std::string one(1, high);
    if (GetACP() == 932) one += '\x5C';
    if (forms.held(one, held)) {
        ASSERT_TRUE(forms.stored(held, stored));
        EXPECT_EQ(stored, one);
    }
}

TEST(WideText, UTF8AndUTF16BothWays) {
    static WidePath wide;  // not on the test's stack
    ASSERT_TRUE(widePathOf("C:\\in\\表計算 smile😀.txt", wide).ok());
    EXPECT_EQ(std::wstring(wide.text, wide.length), L"C:\\in\\表計算 smile\U0001F600.txt");
    EXPECT_EQ(wide.text[wide.length], L'\0');
    std::string back;
    ASSERT_TRUE(utf8Of(std::wstring_view(wide.text, wide.length), back));
    EXPECT_EQ(back, "C:\\in\\表計算 smile😀.txt");

    ASSERT_TRUE(widePathOf("", wide).ok());
    EXPECT_EQ(wide.length, 0u);
    EXPECT_EQ(wide.text[0], L'\0');

    EXPECT_EQ(widePathOf("caf\xE9", wide), systemFailed(EILSEQ));
    EXPECT_EQ(widePathOf(std::string(kWidePathUnits, 'x'), wide), systemFailed(ENAMETOOLONG));
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_FALSE(utf8Of(std::wstring_view(lone, 3), back));
}

TEST(WideText, TitlesAreCutAtWholeCharacters) {
    std::string longTitle = "a";
    for (int k = 0; k < 100; ++k) longTitle += "😀";
    wchar_t out[16];
    // Fifteen units would end inside the eighth emoji's pair.
    ASSERT_EQ(titleTextOf(longTitle, out, 16), 15u);
    std::wstring expected = L"a";
    for (int k = 0; k < 7; ++k) expected += L"\U0001F600";
    EXPECT_EQ(std::wstring(out, 15), expected);
    ASSERT_EQ(titleTextOf("表計算.txt", out, 16), 7u);
    EXPECT_EQ(std::wstring(out, 7), L"表計算.txt");
    EXPECT_EQ(titleTextOf("", out, 16), 0u);
    ASSERT_EQ(titleTextOf("caf\xE9", out, 16), 4u);
    EXPECT_EQ(out[3], L'\xFFFD');
}

}  // namespace
}  // namespace zum
