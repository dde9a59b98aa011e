#include "batch/pack_entries.h"

#include "batch/notices.h"

namespace zum {

void finishPackShown(PackWriter& pack, StatusPanel status) noexcept {
    if (pack.givenUp) {
        noticeGivenUpPack(pack);
        return;
    }
    status.beginPass();
    status.showTitle("Now Packing");
    if (const Outcome why = finishPack(pack); !why.ok()) noticeAbout(NoticeId::packWriteFailed, pack.path, why);
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

void noticeGivenUpPack(PackWriter& pack) noexcept {
    // Only a pack that would have been written: with no entry kept (yet),
    // a drop whose files all fail has no pack to speak of.
    bool kept = false;
    for (std::uint32_t i = 0; i < pack.candidates; ++i) kept = kept || pack.kept[i];
    if (!pack.givenUp || pack.givenUpShown || !kept) return;
    pack.givenUpShown = true;
    noticeAbout(NoticeId::packWriteFailed, pack.path, pack.why);
}

bool packStillHolds(const PackWriter& pack) noexcept { return pack.why.ok() && !pack.tooLarge; }

}  // namespace zum
