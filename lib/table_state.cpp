#include "lib/table_state.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

namespace table_state {
namespace {

const std::vector<Variant>& elementsOf(const Variant& v) {
    if (!v.isArray() || v.array().dims() != 1) throw AutomationError(quellon::E_INVALIDARG, "A table's saved state is malformed");
    return v.array().elements();
}

}  // namespace

Variant texts(const std::vector<std::string>& list) {
    std::vector<Variant> out(list.begin(), list.end());
    return Variant(SafeArray::of(std::move(out)));
}

std::vector<std::string> textsFrom(const Variant& v) {
    std::vector<std::string> out;
    for (const Variant& e : elementsOf(v)) out.push_back(e.toText());
    return out;
}

void save(const KeyedList& keys, const std::vector<Variant>& slots, Variant& keysOut, Variant& valuesOut) {
    std::vector<Variant> k, values;
    k.reserve(static_cast<size_t>(keys.count()));
    values.reserve(static_cast<size_t>(keys.count()));
    for (int32_t i = 0; i < keys.count(); ++i) {
        const KeyedList::Entry& e = keys.at(i);
        k.emplace_back(e.key);
        values.push_back(slots[static_cast<size_t>(e.slot - 1)]);
    }
    keysOut = Variant(SafeArray::of(std::move(k)));
    valuesOut = Variant(SafeArray::of(std::move(values)));
}

void load(const Variant& keysIn, const Variant& valuesIn, KeyedList& keys, std::vector<Variant>& slots) {
    const auto& k = elementsOf(keysIn);
    const auto& values = elementsOf(valuesIn);
    if (k.size() != values.size()) throw AutomationError(quellon::E_INVALIDARG, "A table's saved state is malformed");
    keys.clear();
    keys.reserve(k.size());
    slots.assign(values.begin(), values.end());
    for (size_t i = 0; i < k.size(); ++i) keys.append(k[i].toText(), static_cast<int32_t>(i + 1));
}

const std::vector<Variant>& parts(const Variant& state, size_t n, const char* table) {
    const auto& p = elementsOf(state);
    if (p.size() != n) throw AutomationError(quellon::E_INVALIDARG, std::string("The saved state of a ") + table + " is malformed");
    return p;
}

}  // namespace table_state
