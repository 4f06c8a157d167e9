#include "runtime/session/helpers/tag_inits.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/ihtable.h"
#include "platform/automation/factory.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

Variant tagInitColumns() {
    SafeArray a = SafeArray::vector(1, 3);
    a.at(1) = "index";
    a.at(2) = "tagString";
    a.at(3) = "tagParams";
    return Variant(std::move(a));
}

}  // namespace

Ref<quellon::Object> newTagInitsTable() {
    Ref<quellon::Object> t = quellon::createObject("QApLib.FTable");
    t->call("defineColumns", {tagInitColumns()});
    t->call("defineKey", {"index"});
    return t;
}

void addTagInit(quellon::Object& table, const Variant& index, const Variant& tagString, const Variant& tagParams) {
    SafeArray row = SafeArray::vector(1, 3);
    row.at(1) = index;
    row.at(2) = tagString;
    row.at(3) = tagParams;
    table.call("add", {Variant(std::move(row))});
}

Variant copyTable(const Variant& v) {
    if (!v.isObject() || !v.object()) return v;
    // A shared row's table is copied by every session at once: a copy never
    // changes its source. The copy keeps its entries as long as its
    // component lives, with no room to grow into.
    return Variant(quellon::Link<ITableBulk>(v)->copy());
}

Variant copyTagInits(const Variant& v) {
    if (!v.isObject() || !v.object()) return v;
    quellon::Object& from = *v.object();
    Ref<quellon::Object> to = newTagInitsTable();
    int32_t n = from.call("count").toI4();
    for (int32_t i = 0; i < n; ++i)
        addTagInit(*to, from.call("getFieldByIndex", {i, "index"}), from.call("getFieldByIndex", {i, "tagString"}),
                   copyTable(from.call("getFieldByIndex", {i, "tagParams"})));
    return to;
}
