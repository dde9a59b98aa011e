#pragma once
// Seeded inputs of the kinds that stress a match search: long chains of one
// prefix that never reach the longest match, runs, periods, the window's
// edge. Shared by the differential tests and the benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace zum::testing {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes randomBytes(std::uint32_t size, std::uint32_t seed);
// Bytes drawn from the letters of alphabet.
[[nodiscard]] Bytes randomOver(std::uint32_t size, const std::string& alphabet, std::uint32_t seed);
// Mostly a, now and then b: thousands of "aaa" in every window, none of
// them the start of 18 equal bytes for long.
[[nodiscard]] Bytes mostlyOneLetter(std::uint32_t size, std::uint32_t seed);
[[nodiscard]] Bytes periodic(std::uint32_t size, const std::string& period);
// Runs of one letter, a quarter of them longer than the window.
[[nodiscard]] Bytes runsOfLetters(std::uint32_t size, std::uint32_t seed);
// Words and indentation, like source code and prose.
[[nodiscard]] Bytes textLike(std::uint32_t size, std::uint32_t seed);
// Little-endian 32-bit counters counting by step.
[[nodiscard]] Bytes counters(std::uint32_t size, std::uint32_t step);
// An ELF relocation table: 24-byte entries of offset, type and addend; each
// shares long prefixes with hundreds before it, and none reaches 18 bytes.
[[nodiscard]] Bytes relocations(std::uint32_t size, std::uint32_t seed);
// Random bytes with copies of every length from 2 to 20 placed just inside,
// exactly at and just past the window's farthest distance.
[[nodiscard]] Bytes windowEdges(std::uint32_t seed);
// Text, pixel rows with noise, zeros and 16-bit samples, one after the other.
[[nodiscard]] Bytes corpusLike(std::uint32_t seed);

}  // namespace zum::testing
