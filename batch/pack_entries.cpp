#include "batch/pack_entries.h"

namespace zum {

void finishPackShown(PackWriter& pack, StatusPanel status) noexcept {
    status.beginPass();
    status.showTitle("Now Packing");
    if (const Outcome why = finishPack(pack); !why.ok()) {
        NoticeSubject about;
        about.path = pack.path;
        about.why = why;
        Notice(NoticeId::packWriteFailed, about);
    }
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

}  // namespace zum
