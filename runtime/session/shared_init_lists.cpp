#include "runtime/session/shared_init_lists.h"

#include <algorithm>
#include <mutex>

#include "lib/ihtable.h"
#include "platform/automation/factory.h"

namespace {

// More lists than the applications of one server would be a caller handing
// lines of its own: the oldest list goes, its sessions keep their tables.
constexpr size_t keptLists = 8;

struct KeptList {
    InitLines lines;
    quellon::Ref<quellon::Object> table;  // never handed out: only copies of it are
};

quellon::Ref<quellon::Object> tableOf(const InitLines& lines) {
    quellon::Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    size_t keyBytes = 0;
    for (const auto& line : lines) keyBytes += line.first.size();
    // Kept as long as the server runs: room for the lines, none to grow into.
    quellon::Link<ITableBulk>(quellon::Variant(table))->reserve(lines.size(), keyBytes);
    for (const auto& [key, value] : lines) table->call("add", {key, value});
    return table;
}

}  // namespace

quellon::Ref<quellon::Object> sharedInitList(const InitLines& lines) {
    static std::mutex mutex;
    static std::vector<KeptList> kept;
    std::lock_guard lock(mutex);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const KeptList& k) { return k.lines == lines; });
    if (it == kept.end()) {
        if (kept.size() == keptLists) kept.erase(kept.begin());
        kept.push_back({lines, tableOf(lines)});
        it = kept.end() - 1;
    }
    return quellon::Link<ITableBulk>(quellon::Variant(it->table))->copy();
}
