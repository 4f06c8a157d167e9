/*
 * Keys live in a KeyedList that gives each one a slot number, and the values lie in a vector
 * beside it. Readers go through entries(), while writers go through change() or replace(), so
 * entries shared with copies are not altered in place. An index out of range becomes a text in the
 * error list and counts as a change. Saving packs keys, values and errors into a three-part array
 * that loadValue and takeValue read back by position.
 */
#include "lib/htable.h"

#include "lib/bounds_message.h"
#include "lib/table_state.h"

using quellon::Variant;

// The ids do not follow the list order, so keep each with its name. Members such as reserve and
// copy are not listed and cannot be called by name.
const quellon::ClassInfo& THTable::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<THTable>("QApLib.HTable", "{4729105B-D80A-459E-874F-187566B879D9}", "THTable")
            .method("clear", 1, &THTable::clear)
            .method("add", 3, &THTable::add)
            .outMethod("getValueByKey", 5, &THTable::getValueByKey)
            .outMethod("isAnyError", 6, &THTable::isAnyError)
            .outMethod("getErrorList", 7, &THTable::getErrorList)
            .outMethod("getValueByIndex", 2, &THTable::getValueByIndex)
            .outMethod("count", 4, &THTable::count)
            .method("deleteValueByKey", 8, &THTable::deleteValueByKey)
            .method("deleteValueByIndex", 9, &THTable::deleteValueByIndex)
            .outMethod("getKeyByIndex", 10, &THTable::getKeyByIndex)
            .outMethod("getRefCount", 11, &THTable::getRefCount);
    return info;
}

THTable::Rare& THTable::rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
}

THTable::Entries& THTable::change() {
    if (rare_ && rare_->shared) {
        own_ = *rare_->shared;
        rare_->shared.reset();
    }
    return own_;
}

// Entries that were not shared come back with their old content, so the caller must clear them or
// assign over them.
THTable::Entries& THTable::replace() {
    if (rare_) rare_->shared.reset();
    return own_;
}

quellon::Ref<quellon::Object> THTable::copy() const {
    auto to = quellon::make<THTable>();
    if (rare_ && rare_->shared) to->rare().shared = rare_->shared;
    else to->own_ = own_;
    return to;
}

void THTable::shareEntries() {
    Rare& r = rare();
    // A second call must stop here: own_ is empty by then and would replace the shared entries
    // with nothing.
    if (r.shared) return;
    r.shared = std::make_shared<const Entries>(std::move(own_));
    own_ = Entries();
}

void THTable::fail(const char* prefix, int32_t index) {
    // A failed delete has already counted once, so it raises the count by two.
    ++changes_;
    rare().errors.push_back(prefix + boundsMessage(index));
}

const std::vector<std::string>& THTable::errors() const {
    static const std::vector<std::string> none;
    return rare_ ? rare_->errors : none;
}

void THTable::setErrors(std::vector<std::string>&& errors) {
    if (!errors.empty()) rare().errors = std::move(errors);
    else if (rare_) rare_->errors.clear();
}

void THTable::clear() {
    ++changes_;
    Entries& e = replace();
    e.keys.clear();
    e.values.clear();
}

void THTable::add(const std::string& key, const Variant& value) {
    ++changes_;
    Entries& e = change();
    // A new key's value is appended and the new size becomes its slot: with two values held, the
    // third lands at index 2 as slot 3.
    auto [slot, fresh] = e.keys.findOrAppend(key, [&] {
        e.values.push_back(value);
        return static_cast<int32_t>(e.values.size());
    });
    if (!fresh) e.values[static_cast<size_t>(slot - 1)] = value;
}

void THTable::reserve(size_t more, size_t keyBytes) {
    // Shared entries are copied here to become this table's own, yet no change is counted, as the
    // content stays the same.
    Entries& e = change();
    e.keys.reserve(more, keyBytes);
    reserveMore(e.values, more);
}

Variant THTable::getValueByKey(std::string_view keyValue) {
    const Entries& e = entries();
    auto slot = e.keys.findSlot(keyValue);
    // A missing key answers Empty and records no error, so it looks the same as a stored Empty.
    return slot ? e.values[static_cast<size_t>(*slot - 1)] : Variant();
}

std::string THTable::getErrorList() {
    std::string all;
    for (const std::string& e : errors()) {
        all += e;
        all += "\r\n";
    }
    return all;
}

Variant THTable::getValueByIndex(int32_t index) {
    const Entries& e = entries();
    if (!e.keys.validPosition(index)) {
        fail("[HTable.Indexed.getValueByIndex] ", index);
        return Variant();
    }
    // Answered as a lookup of the position's key: of two keys that differ
    // only in case, the position of the second answers the value of the first.
    if (e.keys.key(index).empty()) return Variant();
    auto slot = e.keys.findSlotOfKeyAt(index);
    return slot ? e.values[static_cast<size_t>(*slot - 1)] : Variant();
}

void THTable::deleteValueByKey(std::string_view key) {
    ++changes_;
    int32_t pos = entries().keys.findPosition(key);
    if (pos < 0) {
        fail("[HTable.Indexed.deleteValueByKey] ", pos);
        return;
    }
    // Only the key is removed; its value stays in the vector, so the slots of the other keys still
    // fit. After three new keys and one delete, the next new key gets slot 4.
    change().keys.removeAt(pos);
}

void THTable::deleteValueByIndex(int32_t index) {
    ++changes_;
    // Checked through entries(), so that a bad index does not cost a copy of shared entries.
    if (!entries().keys.validPosition(index)) {
        fail("[HTable.Indexed.deleteValueByIndex] ", index);
        return;
    }
    change().keys.removeAt(index);
}

std::string THTable::getKeyByIndex(int32_t index) {
    const KeyedList& keys = entries().keys;
    if (!keys.validPosition(index)) {
        fail("[HTable.Indexed.getKeyByIndex] ", index);
        return {};
    }
    return std::string(KeyedList::prefixOf(keys.key(index)));
}

Variant THTable::saveValue() const {
    Variant keys, values;
    table_state::save(entries().keys, entries().values, keys, values);
    return quellon::makeArray({std::move(keys), std::move(values), table_state::texts(errors())});
}

void THTable::loadValue(const Variant& state) {
    ++changes_;
    const auto& parts = table_state::parts(state, 3, "hash table");
    std::vector<std::string> errors = table_state::textsFrom(parts[2]);
    // The parts are read into locals first: if one of these steps throws, the table keeps its
    // entries and errors, and only the count has moved.
    Entries fresh;
    table_state::load(parts[0], parts[1], fresh.keys, fresh.values);
    replace() = std::move(fresh);
    setErrors(std::move(errors));
}

void THTable::takeValue(Variant&& state) {
    ++changes_;
    table_state::parts(state, 3, "hash table");
    // Unlike loadValue, this works on the elements of the state itself, so the caller should not
    // rely on the state afterwards.
    auto& parts = state.mutableArray().elements();
    std::vector<std::string> errors = table_state::textsFrom(parts[2]);
    Entries fresh;
    table_state::take(parts[0], parts[1], fresh.keys, fresh.values);
    replace() = std::move(fresh);
    setErrors(std::move(errors));
}
