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
    if (!pack.givenUp || pack.givenUpShown) return;
    pack.givenUpShown = true;
    noticeAbout(NoticeId::packWriteFailed, pack.path, pack.why);
}

bool packStillHolds(const PackWriter& pack) noexcept { return pack.why.ok() && !pack.tooLarge; }

}  // namespace zum
