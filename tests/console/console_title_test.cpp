// Titles on the terminal: no control character of a file name reaches it,
// also not the C1 controls in their UTF-8 form, which terminals act on.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/console_shell.h"
#include "base/shell.h"

namespace zum {
namespace {

std::string titleShown(const std::string& name) {
    std::FILE* file = std::tmpfile();
    startConsole(ConsoleSetup{file, true, 200, [] { return std::uint64_t{1000}; }});
    StatusPanel status;
    status.beginPass();
    status.showTitle(name);
    status.endPass();
    finishConsole();
    startConsole(ConsoleSetup{});
    std::string all;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) all.push_back(static_cast<char>(c));
    std::fclose(file);
    // "\r", the title, then the erase to the end of the line and the newline.
    const std::string tail = "\x1b[K\n";
    EXPECT_EQ(all.substr(0, 1), "\r");
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
    return all.substr(1, all.size() - 1 - tail.size());
}

TEST(ConsoleTitle, C1ControlsInUtf8BecomeOneQuestionMarkEach) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"csi\xC2\x9B"
         "2J.txt",
         "csi?2J.txt"},
        {"\xC2\x80\xC2\x9F", "??"},
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},        // U+00A0 is printable
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // é stays
        {"end\xC2", "end?"},                         // a lone lead byte at the end is no character
    };
    for (const Case& c : cases) EXPECT_EQ(titleShown(c.name), c.shown) << c.shown;
}

// Bytes that are no UTF-8 (0x9B alone is the 8-bit CSI), and characters that
// make a name look like another, become one "?" each; printable text stays.
TEST(ConsoleTitle, InvalidUtf8BidiControlsAndSeparatorsBecomeOneQuestionMarkEach) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"x\x9b"
         "2J\x9bH",
         "x?2J?H"},
        {"del\x7F", "del?"},
        {"\xFF\xFE\xC0\xAF", "????"},                                  // never UTF-8; C0 AF an overlong "/"
        {"\xE0\x80\xAF", "???"},                                       // overlong three-byte form
        {"\xED\xA0\x80", "???"},                                       // a surrogate
        {"\xF4\x90\x80\x80", "????"},                                  // past U+10FFFF
        {"\xE6\x97", "??"},                                            // cut short
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},      // kanji stay
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                      // a four-byte character stays
        {"cod\xE2\x80\xAEtxt.exe", "cod?txt.exe"},                     // U+202E, right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAC\xE2\x81\xA6\xE2\x81\xA9", "????"},  // U+202A, U+202C, U+2066, U+2069
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "???"},                   // U+200E, U+200F, U+061C
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a?b?c"},                         // line and paragraph separators
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+200B is no control
    };
    for (const Case& c : cases) EXPECT_EQ(titleShown(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace zum
