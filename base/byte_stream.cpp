#include "base/byte_stream.h"

namespace zum {
namespace {

void writeBoth(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    const auto& tee = *static_cast<TeeSink*>(context);
    tee.first.write(tee.first.context, data, size);
    tee.second.write(tee.second.context, data, size);
}

void rewriteBoth(void* context, const std::uint8_t* data, std::uint32_t size) noexcept {
    const auto& tee = *static_cast<TeeSink*>(context);
    tee.first.rewriteStart(tee.first.context, data, size);
    tee.second.rewriteStart(tee.second.context, data, size);
}

void writeNowhere(void*, const std::uint8_t*, std::uint32_t) noexcept {}
void rewriteNowhere(void*, const std::uint8_t*, std::uint32_t) noexcept {}

}  // namespace

bool readFully(ByteSource source, std::uint8_t* out, std::uint32_t size, std::uint32_t& got, Outcome& why) noexcept {
    got = 0;
    while (got < size) {
        Outcome failure;
        const std::uint32_t more = source.read(source.context, out + got, size - got, failure);
        if (!failure.ok()) {
            why = failure;
            return false;
        }
        if (more == 0) break;
        got += more;
    }
    return true;
}

ByteSink discardingSink() noexcept { return ByteSink{nullptr, writeNowhere, rewriteNowhere}; }

// No lend is given, so the borrower brings its own buffer: one room could not lie in both sinks.
ByteSink sinkOf(TeeSink& tee) noexcept { return ByteSink{&tee, writeBoth, rewriteBoth}; }

}  // namespace zum
