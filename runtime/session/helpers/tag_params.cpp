#include "runtime/session/helpers/tag_params.h"

#include <atomic>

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

bool TagParamTables::untouched(const Entry& e) {
    return e.changes && e.table->refCount() == 1 && e.changes->changeCount() == e.madeAt;
}

bool TagParamTables::unchanged(const Entry& e, const TemplateTag& tag) { return untouched(e) && e.source == tag.params; }

Ref<quellon::Object> TagParamTables::tableFor(const TemplateTag& tag) {
    auto it = tables_.find(&tag);
    if (it != tables_.end() && unchanged(it->second, tag)) return it->second.table;
    return made(tag, nullptr);
}

Ref<quellon::Object> TagParamTables::tableFor(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>& parse) {
    auto it = tables_.find(&tag);
    if (it != tables_.end()) {
        Entry& e = it->second;
        // The weak reference keeps the parse's control block, so no other parse can share it.
        const bool sameParse = !e.parse.owner_before(parse) && !parse.owner_before(e.parse) && !e.parse.expired();
        if (sameParse ? untouched(e) : unchanged(e, tag)) {
            if (!sameParse) e.parse = parse;
            return e.table;
        }
    }
    return made(tag, &parse);
}

Ref<quellon::Object> TagParamTables::tableFor(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>& parse,
                                              Place& place) {
    // The entry at the place was handed for this parse, which the caller holds,
    // so no other parse has a tag at this address since.
    if (place.epoch == epoch_) {
        const Entry& e = *static_cast<const Entry*>(place.entry);
        if (untouched(e)) return e.table;
        return made(tag, &parse);
    }
    Ref<quellon::Object> table = tableFor(tag, parse);
    place = {epoch_, &tables_.find(&tag)->second};
    return table;
}

uint64_t TagParamTables::nextEpoch() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

Ref<quellon::Object> TagParamTables::made(const TemplateTag& tag, const std::shared_ptr<const ParsedTemplate>* parse) {
    if (tables_.size() >= MaxTables && tables_.find(&tag) == tables_.end()) clear();
    Entry e;
    e.table = stringsToHTable(tag.params);
    // A table that collected errors while it was made is made again each time.
    IHTable* early = quellon::query<IHTable>(e.table);
    if (early && !early->isAnyError()) e.changes = quellon::query<ITableChanges>(e.table);
    if (e.changes) e.madeAt = e.changes->changeCount();
    e.source = tag.params;
    if (parse) e.parse = *parse;
    Ref<quellon::Object> table = e.table;
    tables_[&tag] = std::move(e);
    return table;
}
