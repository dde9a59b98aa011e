// UTF-8, UTF-16 and the ANSI code page, converted by the system's own tables.

#include "app/win32_text.h"

#include <windows.h>

#include <cerrno>
#include <climits>

namespace zum {
namespace {

// The code pages whose conversions take no flags, nor the default
// character's arguments (the documentation of WideCharToMultiByte). Their
// exactness is checked by converting back.
bool takesNoFlags(UINT codePage) noexcept {
    switch (codePage) {
        case 42:
        case 50220:
        case 50221:
        case 50222:
        case 50225:
        case 50227:
        case 50229:
        case 52936:
        case 54936:
        case 65000:
        case CP_UTF8: return true;
        default: return codePage >= 57002 && codePage <= 57011;
    }
}

// UTF-8 and GB 18030 take WC_ERR_INVALID_CHARS (and MB_ERR_INVALID_CHARS),
// which refuses a lone surrogate, or bytes that are no text, instead of
// putting U+FFFD in their place.
bool takesInvalidCharsFlag(UINT codePage) noexcept { return codePage == CP_UTF8 || codePage == 54936; }

bool fitsInt(std::size_t size) noexcept { return size <= static_cast<std::size_t>(INT_MAX); }

bool wideOf(UINT codePage, DWORD flags, std::string_view bytes, std::wstring& out) {
    out.clear();
    if (bytes.empty()) return true;
    if (!fitsInt(bytes.size())) return false;
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (units <= 0) return false;
    out.resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(codePage, flags, bytes.data(), length, out.data(), units) == units;
}

// wide in codePage; usedDefault, when given, tells whether a character had
// no form there.
bool bytesOf(UINT codePage, DWORD flags, std::wstring_view wide, std::string& out, BOOL* usedDefault) {
    out.clear();
    if (wide.empty()) return true;
    if (!fitsInt(wide.size())) return false;
    const int units = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, usedDefault);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return WideCharToMultiByte(codePage, flags, wide.data(), units, out.data(), length, nullptr, usedDefault) == length;
}

bool systemStored(std::string_view held, std::string& out) { return codePageFormOf(GetACP(), held, out); }

bool systemHeld(std::string_view stored, std::string& out) { return utf8FromCodePage(GetACP(), stored, out); }

}  // namespace

Outcome widePathOf(std::string_view utf8, WidePath& out) noexcept {
    out.length = 0;
    out.text[0] = 0;
    if (utf8.empty()) return succeeded();
    if (utf8.size() >= kWidePathUnits * 3) return systemFailed(ENAMETOOLONG);
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                          out.text, static_cast<int>(kWidePathUnits - 1));
    if (units <= 0) {
        return systemFailed(GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ);
    }
    out.text[units] = 0;
    out.length = static_cast<std::size_t>(units);
    return succeeded();
}

std::size_t titleTextOf(std::string_view text, wchar_t* out, std::size_t capacity) noexcept {
    constexpr std::size_t kMost = 512;
    if (capacity > kMost) capacity = kMost;
    // UTF-8 takes at least as many bytes as UTF-16 takes units: a head of
    // 4 * capacity bytes, cut back to a whole character, gives enough.
    std::size_t take = text.size() < 4 * capacity ? text.size() : 4 * capacity;
    while (take < text.size() && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    if (take == 0) return 0;
    wchar_t wide[4 * kMost];
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), wide, 4 * kMost);
    if (units <= 0) return 0;
    std::size_t kept = static_cast<std::size_t>(units) < capacity ? static_cast<std::size_t>(units) : capacity;
    const bool leadSurrogateLast = kept > 0 && wide[kept - 1] >= 0xD800 && wide[kept - 1] <= 0xDBFF;
    if (kept < static_cast<std::size_t>(units) && leadSurrogateLast) --kept;
    for (std::size_t k = 0; k < kept; ++k) out[k] = wide[k];
    return kept;
}

bool utf8Of(std::wstring_view wide, std::string& out) {
    return bytesOf(CP_UTF8, WC_ERR_INVALID_CHARS, wide, out, nullptr);
}

bool codePageFormOf(unsigned codePage, std::string_view utf8, std::string& out) {
    std::wstring wide;
    if (!wideOf(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, wide)) return false;
    if (takesNoFlags(codePage)) {
        // No flag refuses a best fit here: the form is exact when it reads
        // back as the same characters.
        if (!bytesOf(codePage, takesInvalidCharsFlag(codePage) ? WC_ERR_INVALID_CHARS : 0, wide, out, nullptr)) {
            return false;
        }
        std::wstring back;
        return wideOf(codePage, takesInvalidCharsFlag(codePage) ? MB_ERR_INVALID_CHARS : 0, out, back) && back == wide;
    }
    BOOL usedDefault = FALSE;
    return bytesOf(codePage, WC_NO_BEST_FIT_CHARS, wide, out, &usedDefault) && !usedDefault;
}

bool utf8FromCodePage(unsigned codePage, std::string_view bytes, std::string& out) {
    std::wstring wide;
    if (!takesNoFlags(codePage)) return wideOf(codePage, MB_ERR_INVALID_CHARS, bytes, wide) && utf8Of(wide, out);
    // Without the flag, bytes that are no text become U+FFFD or the like:
    // they are text when the characters give the same bytes back.
    const DWORD flags = takesInvalidCharsFlag(codePage) ? MB_ERR_INVALID_CHARS : 0;
    std::string back;
    return wideOf(codePage, flags, bytes, wide) &&
           bytesOf(codePage, takesInvalidCharsFlag(codePage) ? WC_ERR_INVALID_CHARS : 0, wide, back, nullptr) &&
           back == bytes && utf8Of(wide, out);
}

NameForms systemNameForms() noexcept { return NameForms{systemStored, systemHeld}; }

}  // namespace zum
