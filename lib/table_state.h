#pragma once
// The saved state of the two tables when they cross to another process (see
// platform/automation/by_value.h): arrays of their entries in order, so that
// the copy answers every call as the original would.
#include <string>
#include <vector>

#include "lib/keyed_list.h"
#include "platform/automation/object.h"

namespace table_state {

// The value slots of a table (slot n at n - 1), in one block: a table that
// arrives by value sizes it once, and in a thread's heap one large block
// costs far less than many small ones.
using Slots = std::vector<quellon::Variant>;


quellon::Variant texts(const std::vector<std::string>& list);
std::vector<std::string> textsFrom(const quellon::Variant& v);

// The keys in order (one block of texts, each after its 32-bit length), and
// the value of each entry's slot: one such block too while every value is a
// text, else an array of the values.
void save(const KeyedList& keys, const Slots& slots, quellon::Variant& keysOut,
          quellon::Variant& valuesOut);
// Rebuilds the list and its slots, one slot per entry; a malformed state
// throws and leaves both as they were.
void load(const quellon::Variant& keysIn, const quellon::Variant& valuesIn, KeyedList& keys,
          Slots& slots);
// As load, but the block of keys and an array of values are moved into the
// table (the state is left emptied of them) instead of copied.
void take(quellon::Variant& keysIn, quellon::Variant& valuesIn, KeyedList& keys, Slots& slots);

// The elements of a saved state that has exactly n parts.
const std::vector<quellon::Variant>& parts(const quellon::Variant& state, size_t n, const char* table);

}  // namespace table_state
