/*
 * Reads, edits and merges record arrays by field number rather than by column position, so two
 * records may order their columns differently. merge starts from a row of theirs and lays over it
 * the fields that changedFields finds to differ between mine and base. joinRows then can stack
 * such one-row records under a single heading row.
 */
#include "demo/control/record_merge.h"

#include <algorithm>
#include <cmath>

using quellon::SafeArray;
using quellon::Variant;

namespace demorecord {

namespace {

int32_t columnOf(const SafeArray& a, int32_t field) {
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c)
        if (a.at(a.lbound(1), c).toI4() == field) return c;
    // One below the first column is never a real column, whatever the lower bound: with columns
    // from 1, a missing field gives 0. Callers compare against lbound(2).
    return a.lbound(2) - 1;
}

bool isRecord(const Variant& v) { return v.isArray() && v.array().dims() == 2; }

}  // namespace

Variant valueOf(const Variant& record, int32_t field, int32_t row) {
    if (!isRecord(record)) return {};
    const SafeArray& a = record.array();
    // The first row holds field numbers, not values, so it is refused too: of rows 0 to 3, only 1
    // to 3 pass.
    if (row <= a.lbound(1) || row > a.ubound(1)) return {};
    const int32_t c = columnOf(a, field);
    return c < a.lbound(2) ? Variant() : a.at(row, c);
}

void setValue(Variant& record, int32_t field, int32_t row, const Variant& value) {
    if (!isRecord(record)) return;
    SafeArray& a = record.mutableArray();
    if (row <= a.lbound(1) || row > a.ubound(1)) return;
    if (const int32_t c = columnOf(a, field); c >= a.lbound(2)) a.at(row, c) = value;
}

int32_t rowOf(const Variant& record, int32_t field, const Variant& value) {
    if (!isRecord(record)) return 0;
    const SafeArray& a = record.array();
    for (int32_t row = a.lbound(1) + 1; row <= a.ubound(1); ++row)
        if (valueOf(record, field, row) == value) return row;
    return 0;
}

bool storedAs(const Variant& held, const Variant& written) {
    if (held == written) return true;
    if (!held.isNumeric() || !written.isNumeric()) return false;
    // 2.5 matches 2.5000004 but not 2.50001.
    return std::abs(held.toR8() - written.toR8()) <= 1e-6;
}

std::vector<int32_t> changedFields(const Variant& x, int32_t rx, const Variant& y, int32_t ry) {
    std::vector<int32_t> out;
    if (!isRecord(x)) return out;
    const SafeArray& a = x.array();
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
        const int32_t field = a.at(a.lbound(1), c).toI4();
        // A field y lacks reads as Empty there, so it counts as changed unless x's value equals
        // Empty. Fields only y has are not reported.
        if (!(valueOf(x, field, rx) == valueOf(y, field, ry))) out.push_back(field);
    }
    return out;
}

Merged merge(const Variant& base, int32_t rb, const Variant& mine, int32_t rm, const Variant& theirs, int32_t rt) {
    Merged m;
    if (!isRecord(theirs)) return m;
    const SafeArray& t = theirs.array();
    SafeArray out = SafeArray::matrix(0, 1, t.lbound(2), t.ubound(2));
    for (int32_t c = t.lbound(2); c <= t.ubound(2); ++c) {
        out.at(0, c) = t.at(t.lbound(1), c);
        // rt is not checked here, so it must be a value row of theirs.
        out.at(1, c) = t.at(rt, c);
    }
    for (int32_t field : changedFields(mine, rm, base, rb)) {
        // Set before the column is looked up: an edit to a field theirs lacks still counts, though
        // it is not written.
        m.changed = true;
        const int32_t c = columnOf(out, field);
        // With base 5, mine 7 and theirs 6, the result is 7; had mine stayed 5, it would be 6.
        if (c >= out.lbound(2)) out.at(1, c) = valueOf(mine, field, rm);
    }
    m.record = Variant(std::move(out));
    return m;
}

Variant joinRows(const std::vector<Variant>& rows) {
    if (rows.empty()) return {};
    const SafeArray& first = rows.front().array();
    SafeArray out = SafeArray::matrix(0, static_cast<int32_t>(rows.size()), first.lbound(2), first.ubound(2));
    for (int32_t c = first.lbound(2); c <= first.ubound(2); ++c) out.at(0, c) = first.at(first.lbound(1), c);
    for (size_t r = 0; r < rows.size(); ++r) {
        const SafeArray& a = rows[r].array();
        // Cells are copied by position, so each record needs the first one's column bounds and
        // field order.
        for (int32_t c = first.lbound(2); c <= first.ubound(2); ++c)
            out.at(static_cast<int32_t>(r) + 1, c) = a.at(a.lbound(1) + 1, c);
    }
    return Variant(std::move(out));
}

}  // namespace demorecord
