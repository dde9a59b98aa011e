#pragma once
// How the names of an archive's entries are stored, against how names are
// held here. The format says nothing of a name's encoding: its readers take
// the bytes in the system's ANSI code page on Windows, while the program
// holds UTF-8 there; on POSIX both are the same bytes. The platform that
// delivers the drop gives its forms (DropList::names); null is the same bytes.

#include <string>
#include <string_view>

namespace zum {

struct NameForms {
    // The stored form of a name held here; false when it has no exact one.
    bool (*stored)(std::string_view held, std::string& out) = nullptr;
    // The name held here of a stored one; false when its bytes are no text.
    bool (*held)(std::string_view stored, std::string& out) = nullptr;
};

// The stored form of held through forms (the same bytes when it has none).
[[nodiscard]] inline bool storedNameOf(const NameForms& forms, std::string_view held, std::string& out) {
    if (forms.stored == nullptr) {
        out.assign(held);
        return true;
    }
    return forms.stored(held, out);
}

// The held form of stored through forms (the same bytes when it has none).
[[nodiscard]] inline bool heldNameOf(const NameForms& forms, std::string_view stored, std::string& out) {
    if (forms.held == nullptr) {
        out.assign(stored);
        return true;
    }
    return forms.held(stored, out);
}

}  // namespace zum
