#pragma once
// How the page controller and the order forms read their tags. Each part's configuration is a struct
// whose members are bound by name: a plain attribute to a text, a list, a
// number or a flag, and an attribute of entries (search="button=bGo keyset=ks
// param=No edit=box; button=…") to a list of structs, each entry's name=value
// pairs bound to the members their names name. An entry that lacks a required
// name, names one twice or names one not asked for, and an attribute of the
// tag that no part asked for, stop the start with std::invalid_argument, whose
// text quotes it: a page set up wrongly fails at its start.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"

// A tag parameter's list: the pieces between delimiters, trimmed, empty ones left out.
std::vector<std::string> listParam(const std::string& value, std::string_view delimiter = ",");
// Whether a name is among the names of a list, in any case.
bool namedIn(const std::vector<std::string>& names, const std::string& name);

// One entry's name=value pairs, as a struct's bind function takes them into its members.
class EntryFields {
public:
    void required(std::string_view name, std::string& into) { bind(name, into, true); }
    void optional(std::string_view name, std::string& into) { bind(name, into, false); }
    // A value that is itself a list ("load=ks1,ks2").
    void list(std::string_view name, std::vector<std::string>& into, bool required = false);

private:
    friend void readEntries(std::string_view param, const std::string& value,
                            const std::function<void(EntryFields&)>& bindOne, std::string_view owner);
    void bind(std::string_view name, std::string& into, bool required);

    struct Pair {
        std::string written, name, value;
    };
    std::vector<Pair> pairs_;
    std::vector<std::pair<std::string_view, bool>> asked_;  // each name asked for, and whether it is required
};

// Reads every entry of an attribute's value, binding each through bindOne, then refuses it when
// malformed; owner names the component whose tag it is, for the error.
void readEntries(std::string_view param, const std::string& value, const std::function<void(EntryFields&)>& bindOne,
                 std::string_view owner = "page controller");

// The entries of an attribute's value as structs, each bound by Entry::bind (or the bind given).
template <class Entry, class Bind>
std::vector<Entry> entriesOf(std::string_view param, const std::string& value, Bind bind,
                             std::string_view owner = "page controller") {
    std::vector<Entry> out;
    readEntries(param, value, [&](EntryFields& fields) { bind(fields, out.emplace_back()); }, owner);
    return out;
}
template <class Entry>
std::vector<Entry> entriesOf(std::string_view param, const std::string& value) {
    return entriesOf<Entry>(param, value, &Entry::bind);
}

// The tag's attributes, each bound once by the part that takes it; owner names the component
// whose tag it is (the page controller, an order form), for the errors.
class TagReader {
public:
    explicit TagReader(const quellon::Variant& params, std::string owner = "page controller")
        : params_(params), owner_(std::move(owner)) {}
    std::string text(std::string_view name);
    std::vector<std::string> list(std::string_view name) { return listParam(text(name)); }
    int32_t number(std::string_view name, int32_t fallback);
    // True unless the tag says false.
    bool flagDefaultTrue(std::string_view name);
    template <class Entry>
    std::vector<Entry> entries(std::string_view name) {
        return entriesOf<Entry>(name, text(name), &Entry::bind, owner_);
    }
    // An attribute that holds one entry at most: none when the tag leaves it out.
    template <class Entry>
    std::optional<Entry> entry(std::string_view name) {
        std::vector<Entry> all = entries<Entry>(name);
        if (all.size() > 1) throw tooMany(name);
        if (all.empty()) return std::nullopt;
        return std::move(all.front());
    }
    // Refuses an attribute that no part asked for (a misspelt one would be ignored otherwise).
    void finish() const;

private:
    std::invalid_argument tooMany(std::string_view name) const;

    quellon::Variant params_;
    std::string owner_;
    std::vector<std::string> asked_;
};
