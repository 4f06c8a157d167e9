#pragma once
// The helper unit that every component deliverable compiles in: the trace
// stub, the scans of the posted-field table, number parsing, and the event ids
// that components send one another.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/classinfo.h"

namespace compmsg {
constexpr int32_t CLICK = 100;
constexpr int32_t TEXT_CHANGED = 120;
constexpr int32_t SIZE_CHANGED = 130;
constexpr int32_t ROWS_CHANGED = 140;
constexpr int32_t SELECTION_CHANGED = 150;
constexpr int32_t ACCESS_LEVEL_CHANGED = 200;
constexpr int32_t CHOICE_CHANGING = 450;
}  // namespace compmsg

// Construction and destruction of every component pass through here, so a
// tracer can be hooked in one place; it records nothing by default.
void traceCall(std::string_view what);

// A posted key that belongs to a component, and the repeat index it names ("" outside any repeat).
struct PostedKey {
    std::string key;
    std::string index;
    friend bool operator==(const PostedKey&, const PostedKey&) = default;
};

// Keys equal to name (any case) or name, "#" and a repeat index, in table order.
std::vector<PostedKey> collectFieldKeys(std::string_view name, const quellon::Variant& fields);
// The same with any separator in place of "#"; the separator itself must match exactly.
std::vector<PostedKey> collectPrefixedKeys(std::string_view prefix, const quellon::Variant& fields,
                                           std::string_view separator);
// The first click of an image input named name (name.x, name#3.y, ...); without
// one, the name itself and an empty index: a key that a normal post leaves empty.
PostedKey findImageClick(std::string_view name, const quellon::Variant& fields);
// The number after the last "." (1.3 gives 3); 0 when that is not an integer.
int32_t trailingNumber(std::string_view text);

// The value of an access-level format ("1,2:none|3:#,##0.00") for a level:
// the rest of the last group whose level list holds the level's decimal text
// exactly; "full" when none does, or as soon as a group has no ":".
std::string accessLevelValue(std::string_view format, int32_t level);
// Null and Empty give the empty text, every other value its text form.
std::string variantToText(const quellon::Variant& value);

// Whether a template tag's name is the ASCII name, without regard to case,
// as every component tells its tags. Templates mostly spell a tag as its
// component reads it, so that is tried first; and every character folds to
// one character of at most four bytes, so a longer name cannot match.
inline bool tagIs(std::string_view tagString, std::string_view asciiName) {
    return tagString == asciiName ||
           (tagString.size() <= 4 * asciiName.size() && quellon::text::iequals(tagString, asciiName));
}

// A decimal integer with an optional sign, nothing else around it.
std::optional<int32_t> parseInteger(std::string_view s);
// Byte position of an ASCII needle in hay, letters compared without regard to
// case; npos when absent. Only ASCII letters fold to ASCII letters, so this is
// exact for ASCII needles in UTF-8 text.
size_t findNoCase(std::string_view hay, std::string_view asciiNeedle);

// Late-bound access to the HTable objects the components pass around.
quellon::Variant newTable();
quellon::Variant tableValue(const quellon::Variant& table, std::string_view key);
void tableAdd(const quellon::Variant& table, std::string_view key, const quellon::Variant& value);
int32_t tableCount(const quellon::Variant& table);
std::string tableKey(const quellon::Variant& table, int32_t index);
