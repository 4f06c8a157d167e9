#include "lib/htable.h"

#include "lib/bounds_message.h"
#include "lib/table_state.h"

using quellon::Variant;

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

void THTable::fail(const char* prefix, int32_t index) {
    ++changes_;
    if (!errors_) errors_ = std::make_unique<std::vector<std::string>>();
    errors_->push_back(prefix + boundsMessage(index));
}

const std::vector<std::string>& THTable::errors() const {
    static const std::vector<std::string> none;
    return errors_ ? *errors_ : none;
}

void THTable::setErrors(std::vector<std::string>&& errors) {
    if (errors.empty()) errors_.reset();
    else errors_ = std::make_unique<std::vector<std::string>>(std::move(errors));
}

void THTable::clear() {
    ++changes_;
    keys_.clear();
    values_.clear();
}

void THTable::add(const std::string& key, const Variant& value) {
    ++changes_;
    auto [slot, fresh] = keys_.findOrAppend(key, [&] {
        values_.push_back(value);
        return static_cast<int32_t>(values_.size());
    });
    if (!fresh) values_[static_cast<size_t>(slot - 1)] = value;
}

void THTable::reserve(size_t more, size_t keyBytes) {
    keys_.reserve(more, keyBytes);
    reserveMore(values_, more);
}

Variant THTable::getValueByKey(std::string_view keyValue) {
    auto slot = keys_.findSlot(keyValue);
    return slot ? values_[static_cast<size_t>(*slot - 1)] : Variant();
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
    if (!keys_.validPosition(index)) {
        fail("[HTable.Indexed.getValueByIndex] ", index);
        return Variant();
    }
    // Answered as a lookup of the position's key: of two keys that differ
    // only in case, the position of the second answers the value of the first.
    if (keys_.key(index).empty()) return Variant();
    auto slot = keys_.findSlotOfKeyAt(index);
    return slot ? values_[static_cast<size_t>(*slot - 1)] : Variant();
}

void THTable::deleteValueByKey(std::string_view key) {
    ++changes_;
    int32_t pos = keys_.findPosition(key);
    if (pos < 0) {
        fail("[HTable.Indexed.deleteValueByKey] ", pos);
        return;
    }
    keys_.removeAt(pos);
}

void THTable::deleteValueByIndex(int32_t index) {
    ++changes_;
    if (!keys_.validPosition(index)) {
        fail("[HTable.Indexed.deleteValueByIndex] ", index);
        return;
    }
    keys_.removeAt(index);
}

std::string THTable::getKeyByIndex(int32_t index) {
    if (!keys_.validPosition(index)) {
        fail("[HTable.Indexed.getKeyByIndex] ", index);
        return {};
    }
    return std::string(KeyedList::prefixOf(keys_.key(index)));
}

Variant THTable::saveValue() const {
    Variant keys, values;
    table_state::save(keys_, values_, keys, values);
    return quellon::makeArray({std::move(keys), std::move(values), table_state::texts(errors())});
}

void THTable::loadValue(const Variant& state) {
    ++changes_;
    const auto& parts = table_state::parts(state, 3, "hash table");
    std::vector<std::string> errors = table_state::textsFrom(parts[2]);
    table_state::load(parts[0], parts[1], keys_, values_);
    setErrors(std::move(errors));
}

void THTable::takeValue(Variant&& state) {
    ++changes_;
    table_state::parts(state, 3, "hash table");
    auto& parts = state.mutableArray().elements();
    std::vector<std::string> errors = table_state::textsFrom(parts[2]);
    table_state::take(parts[0], parts[1], keys_, values_);
    setErrors(std::move(errors));
}
