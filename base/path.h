#pragma once
// The one place that knows the platform's path separator.

#include <string>
#include <string_view>

namespace zum {

// Windows paths are split at every byte 0x5C, also the second byte of a
// double-byte character, as the system always has. On POSIX "\" is an
// ordinary byte of a file name and "/" separates.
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
