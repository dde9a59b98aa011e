#include "batch/pack_entries.h"

#include <algorithm>

#include "batch/notices.h"

namespace zum {

void finishPackShown(PackWriter& pack, StatusPanel status, std::span<const std::string_view> leftOut) noexcept {
    status.beginPass();
    status.showTitle("Now Packing");
    // Stored in another form, the name would come back garbled wherever
    // the pack is read: the file has its ".zum" file, and no entry.
    for (const std::string_view path : leftOut) noticeAbout(NoticeId::packWriteFailed, path, failed(Fault::nameHasNoForm));
    if (!std::any_of(pack.kept, pack.kept + pack.candidates, [](bool kept) { return kept; })) {
        discardPack(pack);
    } else if (const Outcome why = finishPack(pack); !why.ok()) {
        noticeAbout(NoticeId::packWriteFailed, pack.path, why);
    }
    // Twelve characters: the blanks cover "Now Packing".
    status.showTitle("END         ");
    status.endPass();
}

}  // namespace zum
