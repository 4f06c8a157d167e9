#include "lib/table_state.h"

#include <optional>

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

namespace {

// One text of a block: its 32-bit little-endian length, then its bytes.
void putText(quellon::Bytes& block, std::string_view s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(n >> (8 * b)));
    block.insert(block.end(), s.begin(), s.end());
}

// Calls each(text) for every text of a block; a block that does not end
// exactly after its last text is malformed.
template <class Each>
void forEachText(const quellon::Bytes& block, Each each) {
    size_t at = 0;
    while (at != block.size()) {
        if (block.size() - at < 4) malformed();
        uint32_t n = 0;
        for (int b = 0; b < 4; ++b) n |= static_cast<uint32_t>(block[at + b]) << (8 * b);
        at += 4;
        if (block.size() - at < n) malformed();
        each(std::string_view(reinterpret_cast<const char*>(block.data() + at), n));
        at += n;
    }
}

// The keys and values, as save() wrote them, into a fresh list and fresh
// slots: the caller's table changes only once the whole state was read.
// keysBlock becomes the list's storage; takeValues lets the values of an
// array move instead of being copied.
void loadInto(quellon::Bytes&& keysBlock, const Variant& valuesIn, std::vector<Variant>* takeValues, KeyedList& keys, Slots& slots) {
    std::optional<KeyedList> fresh = KeyedList::fromBlock(std::move(keysBlock));
    if (!fresh) malformed();
    const size_t n = static_cast<size_t>(fresh->count());
    Slots freshSlots;
    freshSlots.reserve(n);
    if (valuesIn.isBytes()) {
        forEachText(valuesIn.bytes(), [&](std::string_view value) {
            if (freshSlots.size() == n) malformed();
            freshSlots.emplace_back(std::string(value));
        });
        if (freshSlots.size() != n) malformed();
    } else {
        const auto& values = elementsOf(valuesIn);
        if (values.size() != n) malformed();
        if (takeValues) freshSlots.assign(std::make_move_iterator(takeValues->begin()), std::make_move_iterator(takeValues->end()));
        else freshSlots.assign(values.begin(), values.end());
    }
    keys = std::move(*fresh);
    slots = std::move(freshSlots);
}

}  // namespace

void save(const KeyedList& keys, const Slots& slots, Variant& keysOut, Variant& valuesOut) {
    // Keys, and values while they are all texts, travel as blocks of
    // length-prefixed texts: half a million of them cost one value on the
    // wire and one allocation on each side, not one each.
    size_t valueBytes = 0;
    bool allTexts = true;
    for (int32_t i = 0; i < keys.count() && allTexts; ++i) {
        const Variant& v = slots[static_cast<size_t>(keys.slot(i) - 1)];
        if (v.type() == quellon::VarType::Text) valueBytes += 4 + v.text().size();
        else allTexts = false;
    }
    keysOut = Variant(keys.block());
    if (allTexts) {
        quellon::Bytes values;
        values.reserve(valueBytes);
        for (int32_t i = 0; i < keys.count(); ++i) putText(values, slots[static_cast<size_t>(keys.slot(i) - 1)].text());
        valuesOut = Variant(std::move(values));
        return;
    }
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(keys.count()));
    for (int32_t i = 0; i < keys.count(); ++i) values.push_back(slots[static_cast<size_t>(keys.slot(i) - 1)]);
    valuesOut = Variant(SafeArray::of(std::move(values)));
}

void load(const Variant& keysIn, const Variant& valuesIn, KeyedList& keys, Slots& slots) {
    if (!keysIn.isBytes()) malformed();
    loadInto(quellon::Bytes(keysIn.bytes()), valuesIn, nullptr, keys, slots);
}

void take(Variant& keysIn, Variant& valuesIn, KeyedList& keys, Slots& slots) {
    if (!keysIn.isBytes()) malformed();
    std::vector<Variant>* values = valuesIn.isArray() && valuesIn.array().dims() == 1 ? &valuesIn.mutableArray().elements() : nullptr;
    loadInto(std::move(keysIn.mutableBytes()), valuesIn, values, keys, slots);
}

const std::vector<Variant>& parts(const Variant& state, size_t n, const char* table) {
    const auto& p = elementsOf(state);
    if (p.size() != n) throw AutomationError(quellon::E_INVALIDARG, std::string("The saved state of a ") + table + " is malformed");
    return p;
}

}  // namespace table_state
