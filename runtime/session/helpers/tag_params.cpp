#include "runtime/session/helpers/tag_params.h"

#include "lib/ihtable.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/template_scanner.h"

using quellon::Ref;
using quellon::Variant;

namespace {
// Templates parsed again leave their old tags behind: past this many the
// tables start over rather than grow.
constexpr size_t MaxTables = 4096;
}  // namespace

bool TagParamTables::unchanged(const Entry& e, const TemplateTag& tag) {
    // Only this cache holds it (no component kept it from an earlier call),
    // and nobody changed it since it was made.
    return e.changes && e.table->refCount() == 1 && e.changes->changeCount() == e.madeAt && e.source == tag.params;
}

Ref<quellon::Object> TagParamTables::tableFor(const TemplateTag& tag) {
    auto it = tables_.find(&tag);
    if (it != tables_.end() && unchanged(it->second, tag)) return it->second.table;
    if (it == tables_.end() && tables_.size() >= MaxTables) tables_.clear();
    Entry e;
    e.table = stringsToHTable(tag.params);
    // A table that collected errors while it was made is made again each time.
    IHTable* early = quellon::query<IHTable>(e.table);
    if (early && !early->isAnyError()) e.changes = quellon::query<ITableChanges>(e.table);
    if (e.changes) e.madeAt = e.changes->changeCount();
    e.source = tag.params;
    Ref<quellon::Object> table = e.table;
    tables_[&tag] = std::move(e);
    return table;
}
