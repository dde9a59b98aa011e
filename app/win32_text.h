#pragma once
// Text at the Windows program's edge. The core holds every path and name as
// UTF-8; the wide calls take UTF-16, and an archive's entry names are bytes
// in the system's ANSI code page. Each conversion is exact or fails: a name
// never becomes another name. Kept free of Windows headers, so that the
// tests and the other forms share only this.

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/name_forms.h"
#include "base/outcome.h"

namespace zum {

// The longest path the wide calls take, in UTF-16 units with the NUL.
inline constexpr std::size_t kWidePathUnits = 32768;

// A NUL-terminated UTF-16 path of length units, on the stack: the file calls
// run on worker threads too, and a path never costs an allocation.
struct WidePath {
    wchar_t text[kWidePathUnits];
    std::size_t length = 0;
};

// UTF-8 to UTF-16 for a wide call. Fails with EILSEQ for bytes that are no
// UTF-8 (no file has such a name), ENAMETOOLONG past kWidePathUnits.
[[nodiscard]] Outcome widePathOf(std::string_view utf8, WidePath& out) noexcept;

// text in UTF-16 into out, cut to capacity units (at most 512) at a whole
// character, never inside a pair of surrogates; gives the units written.
// Bytes that are no UTF-8 are drawn as U+FFFD, as the system does: a title
// is shown, never refused.
[[nodiscard]] std::size_t titleTextOf(std::string_view text, wchar_t* out, std::size_t capacity) noexcept;

// UTF-16 to UTF-8; false for a lone surrogate, which no UTF-8 can hold.
[[nodiscard]] bool utf8Of(std::wstring_view wide, std::string& out);

// The exact form of a UTF-8 name in codePage: false when a character has
// none (a best-fit substitute or the default character is no form).
[[nodiscard]] bool codePageFormOf(unsigned codePage, std::string_view utf8, std::string& out);

// The UTF-8 name of bytes in codePage: false when they are no valid text there.
[[nodiscard]] bool utf8FromCodePage(unsigned codePage, std::string_view bytes, std::string& out);

// Entry names in the system's ANSI code page, both ways: what a drop gives
// the batch (DropList::names).
[[nodiscard]] NameForms systemNameForms() noexcept;

}  // namespace zum
