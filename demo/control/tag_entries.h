#pragma once
// How the page controller reads its tag: plain lists of names, and entries that
// name their values, so that a page set up wrongly fails at its start.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A tag parameter's list: the pieces between delimiters, trimmed, empty ones left out.
std::vector<std::string> listParam(const std::string& value, std::string_view delimiter = ",");
// A tag parameter of named entries, such as search="button=bGo keyset=ks param=No edit=box; button=…":
// entries apart by ";", their name=value pairs by white space. Each entry gives its values in the
// order of required then optional, an optional one left out as the empty text. An entry that lacks
// a required name, names one twice or names one not asked for throws std::invalid_argument, whose
// text names the parameter and quotes the entry: a page set up wrongly fails at its start.
std::vector<std::vector<std::string>> namedEntries(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional = {});
// A tag parameter that holds one named entry: its values, none when the tag leaves it out. A second
// entry throws std::invalid_argument, as a malformed one does.
std::optional<std::vector<std::string>> namedEntry(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional = {});
// Whether a name is among the names of a list, in any case.
bool namedIn(const std::vector<std::string>& names, const std::string& name);
