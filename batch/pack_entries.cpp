#include "batch/pack_entries.h"

#include "batch/notices.h"

namespace zum {

void finishPackShown(PackWriter& pack, StatusPanel status) noexcept {
    status.beginPass();
    status.showTitle("Now Packing");
    if (const Outcome why = finishPack(pack); !why.ok()) noticeAbout(NoticeId::packWriteFailed, pack.path, why);
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

}  // namespace zum
