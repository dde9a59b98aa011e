// The Windows forms on a real window: what the GDI status panel leaves on the
// screen, compared pixel for pixel with the same texts drawn by plain GDI
// calls, and the drop list over a real drop handle. Needs a display (run under
// Wine on Xvfb by the end-to-end step).

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/win32_drop_list.h"
#include "base/shell.h"
#include "batch/notice_texts.h"

namespace zum {
namespace {

constexpr int kClientWidth = 240;
constexpr int kClientHeight = 90;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// A black popup window like the client area of the main window.
HWND makeBlackWindow(int top) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = "ZUMTEST";
        registered = RegisterClassA(&windowClass) != 0;
    }
    HWND window = CreateWindowExA(0, "ZUMTEST", "", WS_POPUP | WS_VISIBLE, 300, top, kClientWidth, kClientHeight,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(window);
    pumpMessages();
    return window;
}

// The client area's pixels, as 32-bit values.
std::vector<std::uint32_t> grab(HWND window) {
    pumpMessages();
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kClientWidth;
    info.bmiHeader.biHeight = -kClientHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, kClientWidth, kClientHeight, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> pixels(first, first + kClientWidth * kClientHeight);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    for (auto& p : pixels) p &= 0x00FFFFFF;
    return pixels;
}

std::size_t countLit(const std::vector<std::uint32_t>& pixels) {
    std::size_t lit = 0;
    for (std::uint32_t p : pixels) lit += p != 0 ? 1 : 0;
    return lit;
}

void paintBlack(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window, dc);
}

// The panel's window and a reference window drawn with the calls the status
// area is defined by. Making a window under Wine takes a while, so the suite
// shares one pair and blackens it before each test.
class GdiPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window = makeBlackWindow(200);
        reference = makeBlackWindow(400);
    }
    static void TearDownTestSuite() {
        DestroyWindow(window);
        DestroyWindow(reference);
        pumpMessages();
    }
    void SetUp() override {
        ASSERT_NE(window, nullptr);
        ASSERT_NE(reference, nullptr);
        paintBlack(window);
        paintBlack(reference);
        ASSERT_EQ(countLit(grab(window)), 0u) << "the window does not start black";
        dc = GetDC(reference);
        SetTextColor(dc, kWhite);
        SetBkColor(dc, kBlack);
        SetTextAlign(dc, 0);
        panel.window = window;
    }
    void TearDown() override { ReleaseDC(reference, dc); }
    void text(int x, int y, const char* s) { TextOutA(dc, x, y, s, static_cast<int>(std::strlen(s))); }
    // The wipe of both lines in black, then "END", drawn by hand.
    void wipeAndEnd() {
        SetTextColor(dc, kBlack);
        text(10, 10, "CCCCCCCCCCCCCCCCCCCCCC");
        text(10, 50, "CCCCCCCCCCCCCCCCCCCCCC");
        SetTextColor(dc, kWhite);
        text(10, 10, "END");
    }

    void expectSameScreen() {
        const auto got = grab(window);
        const auto want = grab(reference);
        ASSERT_GT(countLit(want), 0u) << "the reference drew nothing";
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != want[i]) {
                ADD_FAILURE() << "first difference at x=" << i % kClientWidth << " y=" << i / kClientWidth << ": "
                              << std::hex << got[i] << " instead of " << want[i];
                return;
            }
        }
    }

    static inline HWND window = nullptr;
    static inline HWND reference = nullptr;
    HDC dc = nullptr;
    StatusPanel panel;
};

TEST_F(GdiPanel, TitleAndProgressAreWhiteOnBlackAtTheirPlaces) {
    panel.beginPass();
    panel.showTitle("photo.bmp");
    panel.showProgress(7, 58);
    panel.endPass();
    EXPECT_EQ(panel.pass, nullptr);
    text(10, 10, "photo.bmp");
    text(20, 50, "7/58");
    expectSameScreen();
}

TEST_F(GdiPanel, EndWipesBothLinesAndLeavesEndAlone) {
    panel.beginPass();
    panel.showTitle("a title longer than the wipe of 22 C");
    panel.showProgress(1234567, 76543210);
    panel.showEnd();
    panel.endPass();
    text(10, 10, "a title longer than the wipe of 22 C");
    text(20, 50, "1234567/76543210");
    wipeAndEnd();
    expectSameScreen();
}

// Thousands of groups come within one frame interval; whatever was skipped,
// the pass shows the newest progress once it ends.
TEST_F(GdiPanel, ThrottledProgressShowsTheLastStateWhenThePassEnds) {
    panel.beginPass();
    std::uint32_t position = 3;
    for (; position < 80000; position += 8) panel.showProgress(position, 100000);
    panel.endPass();
    text(20, 50, "3/100000");
    text(20, 50, (std::to_string(position - 8) + "/100000").c_str());
    expectSameScreen();
}

TEST_F(GdiPanel, EveryPassOfTwoCallersDrawsOnTheSameWindow) {
    StatusPanel title = panel;
    title.beginPass();
    title.showTitle("old.zum");
    title.endPass();
    StatusPanel progress = panel;
    progress.beginPass();
    progress.showProgress(7, 10);
    progress.showEnd();
    progress.endPass();
    text(10, 10, "old.zum");
    text(20, 50, "7/10");
    wipeAndEnd();
    expectSameScreen();
}

TEST(GdiPanelWithoutWindow, DrawsNothingAndTakesNoContext) {
    HWND gone = makeBlackWindow(200);
    DestroyWindow(gone);
    pumpMessages();
    for (void* window : {static_cast<void*>(gone), static_cast<void*>(nullptr)}) {
        StatusPanel panel;
        panel.window = window;
        panel.beginPass();
        EXPECT_EQ(panel.pass, nullptr);
        panel.showTitle("nowhere");
        panel.showProgress(3, 4);
        panel.showEnd();
        panel.endPass();
        EXPECT_EQ(panel.pass, nullptr);
    }
}

// A drop handle as the shell makes it: a DROPFILES header and the paths,
// each NUL-terminated, then one more NUL.
HDROP makeDrop(const std::vector<std::wstring>& paths, bool wide) {
    std::vector<char> list;
    for (const std::wstring& path : paths) {
        if (wide) {
            const auto* bytes = reinterpret_cast<const char*>(path.c_str());
            list.insert(list.end(), bytes, bytes + (path.size() + 1) * sizeof(wchar_t));
        } else {
            for (wchar_t c : path) list.push_back(static_cast<char>(c));
            list.push_back('\0');
        }
    }
    list.insert(list.end(), wide ? 2 : 1, '\0');
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = wide ? TRUE : FALSE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST(Win32DropList, CountsAndGivesEveryPathWhole) {
    // Longer than the 256-byte buffer of old: it must come through uncut.
    const std::wstring longPath = L"Z:\\in\\" + std::wstring(300, L'x') + L".txt";
    const std::vector<std::wstring> paths = {L"C:\\in\\photo.bmp", longPath, L"C:\\old.zum\\notes.txt"};
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide drop" : "narrow drop");
        HDROP handle = makeDrop(paths, wide);
        const DropList drop = dropListOfHandle(handle);
        ASSERT_EQ(drop.count(drop.handle), 3u);
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::string path;
            ASSERT_TRUE(drop.path(drop.handle, i, path));
            EXPECT_EQ(path, std::string(paths[i].begin(), paths[i].end()));
            EXPECT_EQ(std::strlen(path.c_str()), path.size()) << "no NUL inside the path";
        }
        std::string none;
        EXPECT_FALSE(drop.path(drop.handle, 3, none));
        drop.release(drop.handle);
    }
}

// The shell holds paths in UTF-16: they come through as UTF-8, whatever the
// code page, and one that no UTF-8 can hold is not handed over.
TEST(Win32DropList, GivesWidePathsAsUTF8) {
    const std::vector<std::wstring> paths = {L"C:\\in\\表計算.txt", L"C:\\in\\smile\U0001F600.txt",
                                             std::wstring(L"C:\\in\\a") + static_cast<wchar_t>(0xDC00)};
    HDROP handle = makeDrop(paths, true);
    const DropList drop = dropListOfHandle(handle);
    ASSERT_EQ(drop.count(drop.handle), 3u);
    std::string path;
    ASSERT_TRUE(drop.path(drop.handle, 0, path));
    EXPECT_EQ(path, "C:\\in\\表計算.txt");
    ASSERT_TRUE(drop.path(drop.handle, 1, path));
    EXPECT_EQ(path, "C:\\in\\smile😀.txt");
    EXPECT_FALSE(drop.path(drop.handle, 2, path));
    EXPECT_NE(drop.names.stored, nullptr);
    EXPECT_NE(drop.names.held, nullptr);
    drop.release(drop.handle);
}

// The wide text that the message boxes show is what a Japanese system's own
// converter makes of the Shift_JIS bytes, which the boxes once showed.
TEST(NoticeWideTexts, AreWhatCodePage932MakesOfTheBytes) {
    for (const NoticeText& row : kNoticeTexts) {
        wchar_t converted[128] = {};
        ASSERT_GT(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, row.shiftJis, -1, converted, 128), 0) << row.utf8;
        std::wstring wide;
        for (const char16_t* c = row.wide; *c != 0; ++c) wide.push_back(static_cast<wchar_t>(*c));
        EXPECT_EQ(std::wstring(converted), wide) << row.utf8;
    }
}

}  // namespace
}  // namespace zum
