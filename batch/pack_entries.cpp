#include "batch/pack_entries.h"

#include <algorithm>

#include "batch/notices.h"

namespace zum {
namespace {

bool keptAny(const PackWriter& pack) noexcept {
    return std::any_of(pack.kept, pack.kept + pack.candidates, [](bool kept) { return kept; });
}

}  // namespace

void finishPackShown(PackWriter& pack, StatusPanel status, std::span<const std::string_view> leftOut) noexcept {
    if (pack.givenUp) {
        noticeGivenUpPack(pack);
        return;
    }
    status.beginPass();
    status.showTitle("Now Packing");
    // Stored in another form, the name would come back garbled wherever
    // the pack is read: the file has its ".zum" file, and no entry.
    for (const std::string_view path : leftOut)
        noticeAbout(NoticeId::packWriteFailed, path, failed(Fault::nameHasNoForm));
    if (!keptAny(pack)) {
        discardPack(pack);
    } else if (const Outcome why = finishPack(pack); !why.ok()) {
        noticeAbout(NoticeId::packWriteFailed, pack.path, why);
    }
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

void noticeGivenUpPack(PackWriter& pack) noexcept {
    // Only a pack that would have been written: with no entry kept (yet),
    // a drop whose files all fail has no pack to speak of.
    if (!pack.givenUp || pack.givenUpShown || !keptAny(pack)) return;
    pack.givenUpShown = true;
    noticeAbout(NoticeId::packWriteFailed, pack.path, pack.why);
}

bool packStillHolds(const PackWriter& pack) noexcept { return pack.why.ok() && !pack.tooLarge; }

}  // namespace zum
