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
        {"csi\xC2\x9B" "2J.txt", "csi?2J.txt"},
        {"\xC2\x80\xC2\x9F", "??"},
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},   // U+00A0 is printable
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // é stays
        {"end\xC2", "end\xC2"},                  // a lone lead byte at the end is no control
    };
    for (const Case& c : cases) EXPECT_EQ(titleShown(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace zum
