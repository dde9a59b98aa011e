// The end-to-end tests' eyes and hands inside the Wine prefix: finds the ZUM
// window and the open message boxes, reports what they show, presses OK,
// closes the window. Built for i686 Windows with the project's toolchain.
//
//   zum_probe window TIMEOUT_MS       the ZUM window: class, title, styles, placement
//   zum_probe notice TIMEOUT_MS [ok]  the first open message box: owner, caption,
//                                     text, buttons, icon; "ok" then presses OK
//   zum_probe notices                 how many message boxes are open
//   zum_probe close                   posts WM_CLOSE to the ZUM window
//   zum_probe gone TIMEOUT_MS         waits until the ZUM window no longer exists
//   zum_probe idle TIMEOUT_MS         waits until the window's thread answers again
//                                     (a batch runs inside one message, so the
//                                     thread is deaf until it ends)
//   zum_probe busy TIMEOUT_MS         waits for the thread to go deaf, then for it
//                                     to answer again; prints how long it was busy
//   zum_probe resources EXE           the version resource of EXE, read back as
//                                     Explorer does, and its embedded manifest
//   zum_probe codepage                the ANSI code page that Wine gives a program
//                                     in this locale
//
// Texts are printed as UTF-8 in hex (key_hex=...), so that no code page sits
// between what the window holds and what the test compares.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8Hex(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    std::string hex;
    char pair[3];
    for (char c : bytes) {
        if (c == '\0') break;
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

std::string windowTextHex(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return utf8Hex(text);
}

std::string classNameHex(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return utf8Hex(name);
}

HWND findZum() { return FindWindowW(L"ZUM", nullptr); }

HWND waitForZum(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND window = findZum();
        if (window != nullptr || GetTickCount() - start >= timeoutMs) return window;
        Sleep(50);
    }
}

BOOL CALLBACK collectNotice(HWND window, LPARAM into) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, L"#32770") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
    return TRUE;
}

std::vector<HWND> openNotices() {
    std::vector<HWND> found;
    EnumWindows(collectNotice, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct NoticeParts {
    std::string text;
    std::vector<std::string> buttons;
    HWND ok = nullptr;
    bool icon = false;
};

BOOL CALLBACK collectPart(HWND child, LPARAM into) {
    auto& parts = *reinterpret_cast<NoticeParts*>(into);
    if (!IsWindowVisible(child)) return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (_wcsicmp(name, L"Button") == 0) {
        parts.buttons.push_back(windowTextHex(child));
        if (GetDlgCtrlID(child) == IDOK) parts.ok = child;
    } else if (_wcsicmp(name, L"Static") == 0) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON) {
            if (SendMessageW(child, STM_GETICON, 0, 0) != 0) parts.icon = true;
        } else if (GetWindowTextLengthW(child) > 0) {
            parts.text = windowTextHex(child);
        }
    }
    return TRUE;
}

int reportWindow(DWORD timeoutMs) {
    HWND window = waitForZum(timeoutMs);
    if (window == nullptr) {
        std::printf("found=0\n");
        return 1;
    }
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("found=1\nclass_hex=%s\ntitle_hex=%s\n", classNameHex(window).c_str(), windowTextHex(window).c_str());
    std::printf("style=0x%08lx\nexstyle=0x%08lx\n", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
    std::printf("outer=%ld,%ld,%ld,%ld\n", outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
    std::printf("client=%ld,%ld,%ld,%ld\n", origin.x, origin.y, client.right, client.bottom);
    std::printf("visible=%d\nenabled=%d\n", IsWindowVisible(window) ? 1 : 0, IsWindowEnabled(window) ? 1 : 0);
    return 0;
}

int reportNotice(DWORD timeoutMs, bool pressOk) {
    const DWORD start = GetTickCount();
    std::vector<HWND> notices = openNotices();
    while (notices.empty() && GetTickCount() - start < timeoutMs) {
        Sleep(50);
        notices = openNotices();
    }
    if (notices.empty()) {
        std::printf("found=0\n");
        return 1;
    }
    HWND notice = notices.front();
    NoticeParts parts;
    EnumChildWindows(notice, collectPart, reinterpret_cast<LPARAM>(&parts));
    std::printf("found=1\nopen=%u\n", static_cast<unsigned>(notices.size()));
    std::printf("owner=%d\n", GetWindow(notice, GW_OWNER) != nullptr ? 1 : 0);
    std::printf("caption_hex=%s\ntext_hex=%s\n", windowTextHex(notice).c_str(), parts.text.c_str());
    std::printf("buttons=%u\nok_button=%d\n", static_cast<unsigned>(parts.buttons.size()), parts.ok != nullptr ? 1 : 0);
    for (const std::string& button : parts.buttons) std::printf("button_hex=%s\n", button.c_str());
    std::printf("icon=%d\n", parts.icon ? 1 : 0);
    if (pressOk) {
        if (parts.ok == nullptr) {
            std::printf("pressed=0\n");
            return 1;
        }
        PostMessageW(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(parts.ok));
        std::printf("pressed=1\n");
    }
    return 0;
}

int waitGone(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (findZum() != nullptr) {
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("gone=0\n");
            return 1;
        }
        Sleep(50);
    }
    std::printf("gone=1\n");
    return 0;
}

// One WM_NULL sent to the window: true when its thread answered in time.
bool answers(HWND window, UINT withinMs) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, withinMs, &result) != 0;
}

int waitIdle(DWORD timeoutMs) {
    HWND window = findZum();
    if (window == nullptr) return 1;
    const bool ok = answers(window, timeoutMs);
    std::printf("idle=%d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}

int measureBusy(DWORD timeoutMs) {
    HWND window = waitForZum(timeoutMs);
    if (window == nullptr) return 1;
    const DWORD start = GetTickCount();
    while (answers(window, 20)) {
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("busy=0\n");
            return 1;
        }
        Sleep(5);
    }
    const DWORD busyFrom = GetTickCount() - 20;
    const bool ok = answers(window, timeoutMs);
    std::printf("busy=%d\nbusy_ms=%lu\n", ok ? 1 : 0, static_cast<unsigned long>(GetTickCount() - busyFrom));
    return ok ? 0 : 1;
}

// One string of the version resource's first translation.
std::string versionString(const std::vector<unsigned char>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation)
        return "";
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &size) || size == 0) return "";
    return utf8Hex(value);
}

int reportResources(const char* path) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return 1;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide, &ignored);
    std::printf("version_info=%lu\n", static_cast<unsigned long>(size));
    if (size > 0) {
        std::vector<unsigned char> info(size);
        if (GetFileVersionInfoW(wide, 0, size, info.data())) {
            VS_FIXEDFILEINFO* fixed = nullptr;
            UINT fixedSize = 0;
            if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed != nullptr)
                std::printf("file_version=%lu.%lu.%lu.%lu\n",
                            static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                            static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                            static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                            static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
            const wchar_t* names[] = {L"ProductName", L"ProductVersion", L"FileDescription", L"FileVersion",
                                      L"OriginalFilename"};
            const char* keys[] = {"product_name", "product_version", "file_description", "file_version_text",
                                  "original_filename"};
            for (int i = 0; i < 5; ++i) std::printf("%s_hex=%s\n", keys[i], versionString(info, names[i]).c_str());
        }
    }
    // The manifest as the loader finds it: resource 1 of type RT_MANIFEST.
    HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 1;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    std::string text;
    if (found != nullptr) {
        const DWORD length = SizeofResource(module, found);
        HGLOBAL loaded = LoadResource(module, found);
        const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (bytes != nullptr) text.assign(bytes, length);
    }
    FreeLibrary(module);
    std::string hex;
    char pair[3];
    for (char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    std::printf("embedded_manifest=%d\nmanifest_text_hex=%s\n", found != nullptr ? 1 : 0, hex.c_str());
    return 0;
}

DWORD timeoutArg(int argc, char** argv, int at) {
    return argc > at ? static_cast<DWORD>(std::strtoul(argv[at], nullptr, 10)) : 10000u;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zum_probe window|notice|notices|close|gone|idle|busy|resources|codepage ...\n");
        return 2;
    }
    const std::string command = argv[1];
    int status = 2;
    if (command == "window")
        status = reportWindow(timeoutArg(argc, argv, 2));
    else if (command == "notice")
        status = reportNotice(timeoutArg(argc, argv, 2), argc > 3 && std::strcmp(argv[3], "ok") == 0);
    else if (command == "notices") {
        std::printf("open=%u\n", static_cast<unsigned>(openNotices().size()));
        status = 0;
    } else if (command == "close") {
        HWND window = findZum();
        status = window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    } else if (command == "gone")
        status = waitGone(timeoutArg(argc, argv, 2));
    else if (command == "idle")
        status = waitIdle(timeoutArg(argc, argv, 2));
    else if (command == "busy")
        status = measureBusy(timeoutArg(argc, argv, 2));
    else if (command == "resources" && argc > 2)
        status = reportResources(argv[2]);
    else if (command == "codepage") {
        std::printf("acp=%u\n", GetACP());
        status = 0;
    }
    std::fflush(stdout);
    return status;
}
