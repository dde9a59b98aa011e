#pragma once
// What a fallible call of the core gives back: what failed, and the system's
// error number where a system call failed. Taken when the failure happens,
// so no caller reads errno after a call has returned.

#include <cstdint>

namespace zum {

enum class Fault : std::uint8_t {
    none,
    system,       // a system call failed: errorNumber says why
    outOfMemory,  // memory the call needs cannot be had
    readFailed,   // a source failed and has no reason of its own to give
    notAFile,     // a named pipe, a socket or a device: no length to read
    tooLarge,     // longer than a length field can declare
    nameTooLong,  // a name no file can have
    // The bytes are no whole ZUM stream:
    shortHeader,     // fewer than the 7 header bytes
    impossibleSize,  // the declared size cannot come out of a stream this long
    itemPastEnd,     // a flag byte or a match's second byte lies past the end
    distanceTooFar,  // a match reaches before the first output byte
    endedEarly,      // the stream is used up before the declared size is complete
    // The archive's own faults:
    brokenArchive,  // headers or data run past the archive's end
    unsafeName,     // an entry's name could land outside the result folder
    // Names and the system's code page (the Windows program only):
    nameHasNoForm,      // a file's name has no exact form in it: no pack entry can hold it
    nameNotInCodePage,  // an entry's name is no valid text in it
};

struct Outcome {
    Fault fault = Fault::none;
    int errorNumber = 0;  // errno of the failed system call when fault is system, else 0

    [[nodiscard]] constexpr bool ok() const noexcept { return fault == Fault::none; }
    constexpr bool operator==(const Outcome&) const = default;
};

[[nodiscard]] constexpr Outcome succeeded() noexcept { return {}; }
[[nodiscard]] constexpr Outcome failed(Fault fault) noexcept { return {fault, 0}; }
[[nodiscard]] constexpr Outcome systemFailed(int errorNumber) noexcept { return {Fault::system, errorNumber}; }

// True for the faults that say the bytes are no whole ZUM stream.
[[nodiscard]] constexpr bool isBrokenStream(Fault fault) noexcept {
    return fault >= Fault::shortHeader && fault <= Fault::endedEarly;
}

}  // namespace zum
