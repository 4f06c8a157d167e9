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
    // Only this cache holds it: no component kept it from an earlier call.
    if (e.table->refCount() != 1 || !e.early || e.source != tag.params) return false;
    IHTable& t = *e.early;
    if (t.isAnyError() || t.count() != static_cast<int32_t>(e.state.size())) return false;
    for (size_t i = 0; i < e.state.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        if (t.getKeyByIndex(index) != e.state[i].first) return false;
        Variant v = t.getValueByIndex(index);
        if (!v.isText() || v.text() != e.state[i].second) return false;
    }
    return true;
}

Ref<quellon::Object> TagParamTables::tableFor(const TemplateTag& tag) {
    auto it = tables_.find(&tag);
    if (it != tables_.end() && unchanged(it->second, tag)) return it->second.table;
    if (it == tables_.end() && tables_.size() >= MaxTables) tables_.clear();
    Entry e;
    e.table = stringsToHTable(tag.params);
    e.early = quellon::query<IHTable>(e.table);
    e.source = tag.params;
    if (e.early) {
        IHTable& t = *e.early;
        const int32_t n = t.count();
        e.state.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) e.state.emplace_back(t.getKeyByIndex(i), t.getValueByIndex(i).toText());
    }
    Ref<quellon::Object> table = e.table;
    tables_[&tag] = std::move(e);
    return table;
}
