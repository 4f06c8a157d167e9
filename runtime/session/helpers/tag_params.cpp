#include "runtime/session/helpers/tag_params.h"

#include <functional>

#include "lib/ihtable.h"
#include "platform/automation/early_face.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/template_scanner.h"

using quellon::Ref;

TagParamTables::OfParse::OfParse(const std::shared_ptr<const ParsedTemplate>& parse)
    : parse_(parse), tags_(parse->tags.data()), entries_(parse->tags.size()) {}

Ref<quellon::Object> TagParamTables::OfParse::tableFor(const TemplateTag& tag) {
    const std::less<const TemplateTag*> before;
    const bool ours = !before(&tag, tags_) && before(&tag, tags_ + entries_.size());
    Entry* kept = ours ? &entries_[static_cast<size_t>(&tag - tags_)] : nullptr;
    // Only these tables hold it and nobody changed it since it was made.
    if (kept && kept->reusable && kept->table->refCount() == 1 &&
        quellon::earlyFace<ITableChanges>(*kept->table)->changeCount() == kept->madeAt)
        return kept->table;
    Entry e;
    e.table = stringsToHTable(tag.params);
    // A table that collected errors while it was made is made again each time.
    IHTable* early = quellon::earlyFace<IHTable>(*e.table);
    ITableChanges* changes = early && !early->isAnyError() ? quellon::earlyFace<ITableChanges>(*e.table) : nullptr;
    e.reusable = changes != nullptr;
    if (changes) e.madeAt = changes->changeCount();
    Ref<quellon::Object> table = e.table;
    if (kept) *kept = std::move(e);
    return table;
}

std::shared_ptr<TagParamTables::OfParse> TagParamTables::of(const std::shared_ptr<const ParsedTemplate>& parse) {
    auto it = parses_.find(parse.get());
    if (it != parses_.end()) {
        const std::weak_ptr<const ParsedTemplate>& known = it->second->parse_;
        // A freed parse's control block lives on in the weak reference, so no other parse shares it.
        if (!known.owner_before(parse) && !parse.owner_before(known)) return it->second;
    }
    std::erase_if(parses_, [](const auto& p) { return p.second->parse_.expired(); });
    std::shared_ptr<OfParse> made(new OfParse(parse));
    parses_[parse.get()] = made;
    return made;
}
