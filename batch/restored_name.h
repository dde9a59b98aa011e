#pragma once
// Names of restored files, and the type sniffing that picks their extension.

#include <cstdint>
#include <string>
#include <string_view>

namespace zum {

// resultDir/baseName(path): the restored path before its extension is chosen.
[[nodiscard]] std::string restoredOutputPath(std::string_view resultDir, std::string_view path);

// Replaces outPath's first dot and all after it by sniffExtension(data, size);
// leaves a path without a dot unchanged.
void applySniffedExtension(std::string& outPath, const std::uint8_t* data, std::uint32_t size);

// The most leading bytes sniffExtension looks at.
inline constexpr std::uint32_t kSniffedBytes = 12;

// One of ".wav", ".bmp", ".gif", ".mid", ".exe", ".lzh", ".avi", ".jpg", ".org".
// Reads no byte at or after size.
[[nodiscard]] const char* sniffExtension(const std::uint8_t* data, std::uint32_t size) noexcept;

}  // namespace zum
