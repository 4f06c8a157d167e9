/*
 * Stores and converts the fields of an installer record; a field number beyond the record reads as
 * null and is ignored when set.
 */
#include "platform/installer/record.h"

#include <charconv>

namespace quellon::installer {

bool Record::isNull(unsigned field) const {
    return !valid(field) || std::holds_alternative<std::monostate>(fields_[field]);
}

std::string Record::text(unsigned field) const {
    if (!valid(field)) return {};
    if (auto* s = std::get_if<std::string>(&fields_[field])) return *s;
    if (auto* i = std::get_if<int32_t>(&fields_[field])) return std::to_string(*i);
    return {};
}

std::optional<int32_t> Record::integer(unsigned field) const {
    if (!valid(field)) return std::nullopt;
    if (auto* i = std::get_if<int32_t>(&fields_[field])) return *i;
    if (auto* s = std::get_if<std::string>(&fields_[field])) {
        int32_t v = 0;
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
        // The whole text must be the number: "12x" stops early and "3000000000" overflows, and
        // both give nothing.
        if (ec == std::errc() && end == s->data() + s->size() && !s->empty()) return v;
    }
    return std::nullopt;
}

void Record::setText(unsigned field, std::string value) {
    if (!valid(field)) return;
    // Keeps one form for nothing: a field cleared with "" is null like one never set.
    if (value.empty()) fields_[field] = std::monostate{};
    else fields_[field] = std::move(value);
}

void Record::setInteger(unsigned field, int32_t value) {
    if (valid(field)) fields_[field] = value;
}

}  // namespace quellon::installer
