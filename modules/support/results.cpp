// Field id lists, column lookups and the joining of result arrays.
#include <algorithm>
#include <vector>

#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// Separates a missing argument from one of the wrong type, naming it in both messages. The result
// refers into the caller's value, which must therefore outlive it.
const SafeArray& requiredArray(const Variant& value, const char* name) {
    const Variant& v = value.deref();
    if (v.isEmpty()) fail(std::string("Parameter '") + name + "' cannot be empty");
    if (!v.isArray()) fail(std::string("Parameter '") + name + "' is not array");
    return v.array();
}

int32_t countOf(const SafeArray& a) { return a.ubound(1) - a.lbound(1) + 1; }

// Compares the bounds themselves and not just the number of columns, because the copying in
// joinColumns uses one index for both the list and the data.
bool sameColumns(const SafeArray& list, const SafeArray& data) {
    return list.lbound(1) == data.lbound(2) && list.ubound(1) == data.ubound(2);
}

}  // namespace

// Fills a collection supplied by the caller through its "add" method: the key is the prefix plus
// the first column of the table information, the item is the second column.
void CMLibrary::TableFields(const Variant& fieldNames, int32_t table, std::string_view prefix) {
    guarded("TableFields", 2, 0, [&] {
        Variant info, ret;
        std::vector<Variant> args{table, Variant::byRef(info), Variant::byRef(ret)};
        objectOf(Variant(connector_), "GetTableInfo").invokeByName("GetTableInfo", Method, args);
        lastReturnCode_ = ret.toI4();
        // A return code from the ERP is logged here with its error text and ends the method before
        // anything is added to the collection.
        if (lastReturnCode_ != 0) {
            WriteLog("CMLibrary", "TableFields", 2, GetErrorText(lastReturnCode_, table, "GetTableInfo"));
            return 0;
        }
        Object& names = objectOf(fieldNames, "add");
        const SafeArray& rows = info.array();
        // The columns are counted from the array's own lower bound, so the code does not depend on
        // whether it starts at 0 or 1.
        int32_t number = rows.lbound(2);
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
            names.call("add", {std::string(prefix) + textOf(rows.at(r, number)), rows.at(r, number + 1)});
        return 0;
    });
}

// Picks the ids that start with the prefix, ignoring case, and returns them without it. For the
// prefix "a_", the ids "a_3", "b_5" and "A_x" give 3 and "x".
Variant CMLibrary::FindFields(const Variant& ids, std::string_view prefix) {
    if (ids.deref().isEmpty()) return {};
    return guarded("FindFields", 2, Variant(), [&] {
        const SafeArray& list = ids.deref().array();
        size_t prefixChars = text::charCount(prefix);
        // Read at every page: an id whose first bytes are ASCII, as they always are, is cut
        // there by bytes, which is what cutting it by characters gives.
        const bool asciiPrefix = prefixChars == prefix.size();
        std::vector<Variant> found;
        std::string converted;
        for (int32_t i = list.lbound(1); i <= list.ubound(1); ++i) {
            const Variant& v = list.at(i).deref();
            // A value that is not text is converted into the variable outside the loop, because
            // the view would otherwise point into a temporary that is gone after this statement.
            std::string_view id = v.isText() ? std::string_view(v.text()) : std::string_view(converted = textOf(v));
            // The quick path needs both the prefix and the start of the id to be ASCII. Otherwise
            // a cut by bytes could fall inside a character, so the id is cut by characters
            // instead.
            const bool byBytes = asciiPrefix && id.size() >= prefix.size() &&
                                 std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            std::string_view head = byBytes ? id.substr(0, prefix.size()) : text::charSlice(id, 0, prefixChars);
            if (!text::iequals(head, prefix)) continue;
            std::string rest(byBytes ? id.substr(prefix.size()) : text::charSlice(id, prefixChars));
            double number = numericValue(rest);
            // A remainder with a numeric value other than 0 is returned as a number, so it can
            // serve as a field number. One that counts as 0, including "0" itself, stays text.
            found.push_back(number != 0 ? Variant(number) : Variant(std::move(rest)));
        }
        // No match gives Empty rather than an array without elements; columnOf accepts that and
        // reports no column.
        return found.empty() ? Variant() : makeArray(std::move(found));
    });
}

Variant CMLibrary::RefreshFields(const Variant& values) {
    if (values.deref().isEmpty()) return {};
    return guarded("RefreshFields", 2, Variant(), [&] {
        const SafeArray& a = values.deref().array();
        std::vector<Variant> copy;
        copy.reserve(a.size());
        // Copied in order into a new array whose bounds are those makeArray gives, whatever bounds
        // the input had.
        for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) copy.push_back(a.at(i));
        return makeArray(std::move(copy));
    });
}

// Returns the index within the list's own bounds, so it can be used directly on data with the same
// bounds. The first match wins, and -1 means that the id is not in the list.
int32_t CMLibrary::columnOf(const Variant& list, const Variant& id) const {
    const Variant& l = list.deref();
    if (l.isEmpty()) return -1;
    const SafeArray& a = l.array();
    const Variant& wanted = id.deref();
    for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) {
        const Variant& element = a.at(i);
        // A text id is compared as text without regard to case, so "5" also finds the number 5.
        // Two numbers are compared by value, so an int16_t 5 finds the double 5 that FindFields
        // returns. Anything else must be equal as it stands.
        bool match = wanted.isText() ? text::iequals(textOf(element), wanted.text())
                     : wanted.isNumeric() && element.isNumeric() ? element.toR8() == wanted.toR8()
                                                                   : element == wanted;
        if (match) return i;
    }
    return -1;
}

int32_t CMLibrary::Column(const Variant& list, const Variant& id) {
    return guarded("Column", 2, -1, [&] { return columnOf(list, id); });
}

// Puts the columns of two sources side by side in the order given by ids. With rows set, both
// sources are two-dimensional result sets; without it, each is a single record and the result is a
// matrix with the single row 0.
Variant CMLibrary::joinColumns(const char* operation, const Variant& ids, const Variant& cols1, const Variant& cols2,
                               const Variant& prefix1, const Variant& prefix2, const Variant& data1,
                               const Variant& data2, bool rows) {
    return guarded(operation, 3, Variant(), [&] {
        const SafeArray& idList = requiredArray(ids, "ColsList");
        const SafeArray& list1 = requiredArray(cols1, "Cols1");
        const SafeArray& list2 = requiredArray(cols2, "Cols2");
        if (isBlankValue(prefix1)) fail("Parameter 'Prefix1' cannot be empty");
        if (isBlankValue(prefix2)) fail("Parameter 'Prefix2' cannot be empty");
        std::string p1 = textOf(prefix1), p2 = textOf(prefix2);
        // The prefix is what keeps the sources apart: with equal prefixes, field 3 of both would
        // land in the same column.
        if (p1 == p2) fail("Parameter 'Prefix1' cannot be equal to parameter 'Prefix2'");
        const SafeArray& set1 = requiredArray(data1, "Result1");
        const SafeArray& set2 = requiredArray(data2, "Result2");
        // The target list may have more columns than the sources fill, but not fewer.
        if (countOf(idList) < countOf(list1) + countOf(list2)) fail("Too many columns");
        if (rows) {
            // The bounds must be the same, not just the row counts, since one row index is used
            // for both sources and for the result.
            if (set1.lbound(1) != set2.lbound(1) || set1.ubound(1) != set2.ubound(1)) fail("Rows do not match");
            if (!sameColumns(list1, set1)) fail("'Result1' columns are not valid");
            if (!sameColumns(list2, set2)) fail("'Result2' columns are not valid");
        }
        int32_t firstRow = rows ? set1.lbound(1) : 0, lastRow = rows ? set1.ubound(1) : 0;
        SafeArray joined = SafeArray::matrix(firstRow, lastRow, idList.lbound(1), idList.ubound(1));
        auto copy = [&](const SafeArray& list, const std::string& prefix, const SafeArray& data) {
            for (int32_t i = list.lbound(1); i <= list.ubound(1); ++i) {
                // The target column is found by the prefixed id: field 3 with the prefix "a_" goes
                // to the column "a_3" of ids. The source column is the field's position in its own
                // list.
                int32_t target = columnOf(ids, Variant(prefix + textOf(list.at(i))));
                for (int32_t r = firstRow; r <= lastRow; ++r) joined.at(r, target) = rows ? data.at(r, i) : data.at(i);
            }
        };
        copy(list1, p1, set1);
        copy(list2, p2, set2);
        return Variant(std::move(joined));
    });
}

Variant CMLibrary::GetResult(const Variant& ids, const Variant& cols1, const Variant& cols2, const Variant& prefix1,
                             const Variant& prefix2, const Variant& record1, const Variant& record2) {
    return joinColumns("GetResult", ids, cols1, cols2, prefix1, prefix2, record1, record2, false);
}

Variant CMLibrary::GetResultset(const Variant& ids, const Variant& cols1, const Variant& cols2,
                                const Variant& prefix1, const Variant& prefix2, const Variant& result1,
                                const Variant& result2) {
    return joinColumns("GetResultset", ids, cols1, cols2, prefix1, prefix2, result1, result2, true);
}

Variant CMLibrary::ConcatenateResults(const Variant& result1, const Variant& result2) {
    return guarded("ConcatenateResults", 3, Variant(), [&] {
        const SafeArray& a = requiredArray(result1, "Result1");
        const SafeArray& b = requiredArray(result2, "Result2");
        // Columns are matched by position alone, so both results should have been read with the
        // same column list; only the bounds can be compared here.
        if (a.lbound(2) != b.lbound(2) || a.ubound(2) != b.ubound(2)) fail("Columns do not match");
        int32_t rowsA = a.ubound(1) - a.lbound(1) + 1, rowsB = b.ubound(1) - b.lbound(1) + 1;
        // The result keeps the first row number of the first array. Rows 1 to 3 followed by rows 0
        // to 1 give rows 1 to 5, and row 0 of the second array becomes row 4.
        SafeArray joined = SafeArray::matrix(a.lbound(1), a.lbound(1) + rowsA + rowsB - 1, a.lbound(2), a.ubound(2));
        for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r)
            for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) joined.at(r, c) = a.at(r, c);
        for (int32_t k = 0; k < rowsB; ++k)
            for (int32_t c = b.lbound(2); c <= b.ubound(2); ++c) joined.at(a.ubound(1) + 1 + k, c) = b.at(b.lbound(1) + k, c);
        return Variant(std::move(joined));
    });
}

// Turns a single record into a result set with the one row 0. The column bounds are kept, so
// positions found for the record still hold for the result.
Variant CMLibrary::TransformArray(const Variant& record) {
    if (record.deref().isEmpty()) return {};
    return guarded("TransformArray", 2, Variant(), [&] {
        const SafeArray& a = arrayArgument(record);
        SafeArray row = SafeArray::matrix(0, 0, a.lbound(1), a.ubound(1));
        for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) row.at(0, i) = a.at(i);
        return Variant(std::move(row));
    });
}

}  // namespace quellon::modules
