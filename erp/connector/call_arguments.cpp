/*
 * Turns the loosely typed automation values of callers into plain vectors and structs. Two small
 * readers carry the rest: one yields an array with a required number of dimensions, the other a
 * 32-bit field number, and the larger readers are put together from them. A fault at any depth
 * makes the whole reader answer nullopt, so a caller gets a complete result or none. Nothing is
 * logged or thrown on purpose here; telling the user is left to the caller.
 */
#include "erp/connector/call_arguments.h"

#include "erp/connector/oem.h"

namespace quellon::cfgate {

namespace {

// A by-reference variant is followed to its value first. The pointer borrows the array held there,
// so it must not be used once that variant is gone.
const SafeArray* arrayOf(const Variant& v, int dims) {
    const Variant& d = v.deref();
    if (!d.isArray() || d.array().dims() != dims) return nullptr;
    return &d.array();
}

}  // namespace

// Text is refused even when it spells a number: the string "18" gives nullopt, while a numeric 18
// of a listed type passes. Empty falls to the default as well.
std::optional<int32_t> readFieldNumber(const Variant& in) {
    const Variant& v = in.deref();
    switch (v.type()) {
        case VarType::I2:
        case VarType::I4:
        case VarType::R4:
        case VarType::R8:
        case VarType::Currency:
            try {
                return v.toI4();
            } catch (const AutomationError&) {
                return std::nullopt;  // beyond 32 bits, or not a finite number
            }
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<FieldFilter>> readFilters(const Variant& in) {
    const Variant& filters = in.deref();
    std::vector<FieldFilter> out;
    // Empty stands for no filters and is a success with an empty list; Null, or another value that
    // is no array, gives nullopt.
    if (filters.isEmpty()) return out;
    const SafeArray* list = arrayOf(filters, 1);
    if (!list) return std::nullopt;
    for (const Variant& element : list->elements()) {
        const SafeArray* pair = arrayOf(element, 1);
        if (!pair || pair->size() != 2) return std::nullopt;
        auto field = readFieldNumber(pair->elements()[0]);
        if (!field) return std::nullopt;
        const Variant& expression = pair->elements()[1].deref();
        if (expression.isArray() || expression.isObject() || expression.isBytes()) return std::nullopt;
        std::string text;
        try {
            text = expression.toText();
        } catch (const AutomationError&) {
            return std::nullopt;
        }
        // The length is checked after the conversion because the limit counts OEM bytes: 5119
        // pass, 5120 do not. A zero byte inside refuses the filter instead of cutting it short.
        auto oem = toOemExact(text);
        if (!oem || oem->size() > maxFilterBytes || oem->find('\0') != std::string::npos) return std::nullopt;
        out.push_back({*field, std::move(*oem)});
    }
    return out;
}

std::optional<std::vector<int32_t>> readFieldNumbers(const Variant& in) {
    const Variant& fields = in.deref();
    std::vector<int32_t> out;
    if (fields.isEmpty()) return out;
    const SafeArray* list = arrayOf(fields, 1);
    if (!list) return std::nullopt;
    for (const Variant& element : list->elements()) {
        auto field = readFieldNumber(element);
        if (!field) return std::nullopt;
        out.push_back(*field);
    }
    return out;
}

std::optional<std::vector<std::pair<int32_t, Variant>>> readFieldValues(const Variant& in) {
    auto elements = readMatrix(in);
    // With 6 elements n is 3, and element 0 pairs with 3, 1 with 4, 2 with 5; an odd count cannot
    // be paired. Empty is nullopt here, unlike in readFilters, because readMatrix insists on an
    // array.
    if (!elements || elements->size() % 2 != 0) return std::nullopt;
    size_t n = elements->size() / 2;
    std::vector<std::pair<int32_t, Variant>> out;
    for (size_t i = 0; i < n; ++i) {
        auto field = readFieldNumber((*elements)[i]);
        if (!field) return std::nullopt;
        out.emplace_back(*field, (*elements)[n + i].deref());
    }
    return out;
}

std::optional<std::vector<RecordsWrite>> readRecordsWrites(const Variant& in) {
    const SafeArray* list = arrayOf(in, 2);
    // The first dimension must run from 0 to 3, since its rows are read by fixed index below. The
    // second may start at any bound.
    if (!list || list->lbound(1) != 0 || list->ubound(1) != 3) return std::nullopt;
    std::vector<RecordsWrite> out;
    for (int32_t c = list->lbound(2); c <= list->ubound(2); ++c) {
        RecordsWrite w;
        const auto table = readFieldNumber(list->at(0, c));
        auto filters = readFilters(list->at(1, c));
        auto key = readFieldNumbers(list->at(3, c));
        if (!table || !filters || !key) return std::nullopt;
        w.table = *table;
        w.filters = std::move(*filters);
        w.key = std::move(*key);
        // Without values, as a delete list has it, the set is deleted.
        if (list->at(2, c).deref().isEmpty()) {
            w.deletes = true;
            out.push_back(std::move(w));
            continue;
        }
        const SafeArray* values = arrayOf(list->at(2, c), 2);
        if (!values) return std::nullopt;
        // The field numbers are in the first row, whatever its index. An array of 3 rows and 2
        // columns thus gives 2 fields and 2 rows of values.
        const int32_t top = values->lbound(1);
        for (int32_t f = values->lbound(2); f <= values->ubound(2); ++f) {
            const auto field = readFieldNumber(values->at(top, f));
            if (!field) return std::nullopt;
            w.fields.push_back(*field);
        }
        for (int32_t r = top + 1; r <= values->ubound(1); ++r) {
            std::vector<Variant> row;
            for (int32_t f = values->lbound(2); f <= values->ubound(2); ++f) row.push_back(values->at(r, f).deref());
            w.rows.push_back(std::move(row));
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<std::vector<Variant>> readVector(const Variant& in) {
    const SafeArray* list = arrayOf(in, 1);
    if (!list) return std::nullopt;
    std::vector<Variant> out;
    for (const Variant& e : list->elements()) out.push_back(e.deref());
    return out;
}

std::optional<std::vector<Variant>> readMatrix(const Variant& in) {
    const SafeArray* m = arrayOf(in, 2);
    if (!m) return std::nullopt;
    std::vector<Variant> out;
    for (const Variant& e : m->elements()) out.push_back(e.deref());
    return out;
}

}  // namespace quellon::cfgate
