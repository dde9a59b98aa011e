// The entry point, the main window and its message loop.

#include <windows.h>
#include <shellapi.h>

#include <new>

#include "app/win32_drop_list.h"
#include "base/file_io.h"
#include "base/shell.h"
#include "batch/drop_batch.h"
#include "batch/notice.h"

namespace zum {

struct AppWindow {
    HINSTANCE instance;
    HWND window;
};

namespace {

constexpr char kClassName[] = "ZUM";
constexpr char kTitle[] = "ZUM";
constexpr DWORD kExStyle = 0x00050000;  // WS_EX_APPWINDOW | WS_EX_CONTROLPARENT
constexpr DWORD kStyle = 0x13C80000;    // visible, clip children, maximize, caption, system menu
constexpr int kLeft = 100;
constexpr int kTop = 100;
constexpr int kWidth = 134;
constexpr int kHeight = 156;

static_assert(kExStyle == (WS_EX_APPWINDOW | WS_EX_CONTROLPARENT));
static_assert(kStyle == (WS_VISIBLE | WS_CLIPCHILDREN | WS_MAXIMIZE | WS_CAPTION | WS_SYSMENU));

}  // namespace

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: DragAcceptFiles(window, TRUE); break;
        case WM_DESTROY: PostQuitMessage(0); break;
        case WM_CLOSE: DestroyWindow(window); break;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) SendMessageA(window, WM_CLOSE, 0, 0);
            break;
        case WM_DROPFILES:
            // The whole batch runs here; it releases the drop before it returns.
            onDropFiles(dropListOfHandle(reinterpret_cast<void*>(wParam)), window);
            break;
        default: break;
    }
    // Every message, handled or not, also gets the default handling.
    return DefWindowProcA(window, message, wParam, lParam);
}

bool createMainWindow(AppWindow& app, HINSTANCE instance) {
    app.instance = instance;

    WNDCLASSA windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = app.instance;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0) return false;

    app.window = CreateWindowExA(kExStyle, kClassName, kTitle, kStyle, kLeft, kTop, kWidth, kHeight, nullptr, nullptr,
                                 app.instance, nullptr);
    if (app.window != nullptr) ShowWindow(app.window, SW_SHOWNORMAL);
    return app.window != nullptr;
}

namespace {

// Peeks first and sleeps in WaitMessage while nothing is queued: the loop
// never spins.
int runMessageLoop() {
    MSG message{};
    for (;;) {
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            WaitMessage();
            continue;
        }
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

}  // namespace zum

namespace {

// Memory outside the core's seam cannot be had, and new has no null to give
// in a build without exceptions: the notice (fixed buffers, none of its own
// memory), the unfinished files removed, and the process ends with status 4.
void onOutOfMemory() {
    zum::Notice(zum::NoticeId::outOfMemory);
    zum::removeUnfinishedFile();
    ExitProcess(4);
}

}  // namespace

// The command line and the show command are ignored.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::set_new_handler(onOutOfMemory);
    zum::AppWindow app{nullptr, nullptr};
    if (!zum::createMainWindow(app, instance)) {
        // The window form's own notice: no drop, so none of the core's.
        MessageBoxW(nullptr, L"Cannot Make Window!", L"ERROR", 0);
        return 0;
    }
    return zum::runMessageLoop();
}
