#include "runtime/session/shared_init_lists.h"

#include <algorithm>
#include <mutex>

#include "lib/ihtable.h"

namespace {

// More lists than the applications of one server would be a caller handing
// lines of its own: the oldest list goes, its sessions keep their tables.
constexpr size_t keptLists = 8;

struct KeptList {
    InitLines lines;
    quellon::Ref<quellon::Object> table;  // never handed out: only copies of it are
};

}  // namespace

quellon::Ref<quellon::Object> sharedInitList(const InitLines& lines) {
    static std::mutex mutex;
    static std::vector<KeptList> kept;
    std::lock_guard lock(mutex);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const KeptList& k) { return k.lines == lines; });
    if (it == kept.end()) {
        if (kept.size() == keptLists) kept.erase(kept.begin());
        kept.push_back({lines, newTableOf(lines)});  // kept as long as the server runs
        it = kept.end() - 1;
        quellon::Link<ITableBulk>(quellon::Variant(it->table))->shareEntries();
    }
    return quellon::Link<ITableBulk>(quellon::Variant(it->table))->copy();
}
