#include "lib/table_state.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

namespace table_state {
namespace {

[[noreturn]] void malformed() { throw AutomationError(quellon::E_INVALIDARG, "A table's saved state is malformed"); }

const std::vector<Variant>& elementsOf(const Variant& v) {
    if (!v.isArray() || v.array().dims() != 1) malformed();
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

void save(const KeyedList& keys, const Slots& slots, Variant& keysOut, Variant& valuesOut) {
    // The keys travel as one block of length-prefixed texts: half a million
    // of them cost one value on the wire, not one each.
    size_t bytes = 0;
    for (int32_t i = 0; i < keys.count(); ++i) bytes += 4 + keys.at(i).key.size();
    quellon::Bytes k;
    k.reserve(bytes);
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(keys.count()));
    for (int32_t i = 0; i < keys.count(); ++i) {
        const KeyedList::Entry& e = keys.at(i);
        uint32_t n = static_cast<uint32_t>(e.key.size());
        for (int b = 0; b < 4; ++b) k.push_back(static_cast<uint8_t>(n >> (8 * b)));
        k.insert(k.end(), e.key.begin(), e.key.end());
        values.push_back(slots[static_cast<size_t>(e.slot - 1)]);
    }
    keysOut = Variant(std::move(k));
    valuesOut = Variant(SafeArray::of(std::move(values)));
}

void load(const Variant& keysIn, const Variant& valuesIn, KeyedList& keys, Slots& slots) {
    const auto& values = elementsOf(valuesIn);
    if (!keysIn.isBytes()) malformed();
    const quellon::Bytes& k = keysIn.bytes();
    KeyedList fresh;  // a malformed state leaves the table as it was
    fresh.reserve(values.size());
    size_t at = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (k.size() - at < 4) malformed();
        uint32_t n = 0;
        for (int b = 0; b < 4; ++b) n |= static_cast<uint32_t>(k[at + b]) << (8 * b);
        at += 4;
        if (k.size() - at < n) malformed();
        fresh.append(std::string(reinterpret_cast<const char*>(k.data() + at), n), static_cast<int32_t>(i + 1));
        at += n;
    }
    if (at != k.size()) malformed();
    keys = std::move(fresh);
    slots.assign(values.begin(), values.end());
}

const std::vector<Variant>& parts(const Variant& state, size_t n, const char* table) {
    const auto& p = elementsOf(state);
    if (p.size() != n) throw AutomationError(quellon::E_INVALIDARG, std::string("The saved state of a ") + table + " is malformed");
    return p;
}

}  // namespace table_state
