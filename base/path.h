#pragma once
// The one place that knows the platform's path separator.

#include <string>
#include <string_view>

namespace zum {

// The Windows program holds its paths in UTF-8, where a byte 0x5C is always
// a backslash (no byte of a longer character is below 0x80), so a name is
// never cut inside a character. On POSIX "\" is an ordinary byte of a file
// name and "/" separates; a path is the system's bytes, in which 0x5C may
// be the second byte of a character of code page 932 and is no separator.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The text after the last separator, or all of path when it has none.
[[nodiscard]] constexpr std::string_view afterLastSeparator(std::string_view path) noexcept {
    const auto at = path.rfind(kPathSeparator);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

// dir, one separator, name: every path written into a ResultDir.
[[nodiscard]] inline std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir).push_back(kPathSeparator);
    out.append(name);
    return out;
}

}  // namespace zum
