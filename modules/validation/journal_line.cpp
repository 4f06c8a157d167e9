// The end every journal command shares: the web user's cache flag cleared,
// the batch's next document number worked out from its number series, and
// the numbered line written.
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

namespace {

int32_t indexOf(const Variant& columns, int32_t field) {
    const SafeArray& c = columns.array();
    for (int32_t i = c.lbound(1); i <= c.ubound(1); ++i)
        if (c.at(i).toI4() == field) return i;
    fail("Field " + std::to_string(field) + " is not among the journal line's columns");
}

}  // namespace

void Validate::clearUserCache() {
    const std::string login = textOf(lib().UserInfo("webusers.1"));
    if (lib().IsBlank(login)) fail("'Login name' cannot be empty in user informations");
    SafeArray v = SafeArray::matrix(0, 1, 0, 0);
    v.at(0, 0) = int16_t(11);
    v.at(1, 0) = 0;
    writeRecord(tableOf("Webusers"), filters({{1, lib().AsFilter(login)}}), Variant(std::move(v)), lib().GetKey("KeyW:1"));
}

// The number the series would give next. It is worked out, not reserved: the
// series line is left as it is, and the same number comes out again until
// the ERP moves the series on.
std::string Validate::nextSeriesNumber(const std::string& series) {
    if (series.empty()) return {};
    static const Variant cols = fieldList({3, 4, 5, 7, 8});
    const Variant key = lib().GetKey("Key309:1-3-9");
    const std::string code = lib().AsFilter(series), yes = lib().GetVal("NaviYes");
    Variant line = readOwn(309, filters({{1, code}, {3, ".." + dayText(today())}, {9, yes}}), cols, "+", key);
    if (!line.isEmpty()) {
        const Variant start = line.array().at(line.array().lbound(1));
        line = readOwn(309, filters({{1, code}, {3, lib().AsFilter(start)}, {9, yes}}), cols, "-", key);
    }
    if (line.isEmpty()) fail("You cannot assign new numbers from the number series " + series);
    const SafeArray& l = line.array();
    auto at = [&](int32_t field) { return l.at(l.lbound(1) + lib().Column(cols, field)); };
    const std::string last = textOf(at(8));
    if (last.empty()) {
        const std::string starting = textOf(at(4));
        if (starting.empty()) fail("You must specify Starting No. in the number series " + series);
        return starting;
    }
    const Variant inc = at(7);
    const int32_t step = inc.isEmpty() || inc.toR8() <= 1 ? 1 : inc.toI4();
    std::string next = lib().IncStr(last, step);
    // Ending numbers compare as texts, character code by character code.
    const std::string ending = textOf(at(5));
    if (!ending.empty() && next > ending)
        fail("You cannot assign numbers greater than " + ending + " from the number series " + series);
    return next;
}

Variant Validate::InsertJournalLine(int32_t table, const std::string& templateName, const std::string& batchName,
                                    int16_t batchField, const std::string& series, const Variant& columns,
                                    Variant values_, bool increment) {
    clearUserCache();
    const std::string n = nextSeriesNumber(series);
    static const Variant lastCols = fieldList({2, 7});
    const Variant last = readOwn(table, filters({{1, lib().AsFilter(templateName)}, {batchField, lib().AsFilter(batchName)}}),
                                 lastCols, "+");
    SafeArray& v = values_.mutableArray();
    const int32_t lineAt = indexOf(columns, 2), docAt = indexOf(columns, 7);
    if (last.isEmpty()) {
        v.at(lineAt) = int16_t(10000);
        v.at(docAt) = n;
    } else {
        const SafeArray& l = last.array();
        v.at(lineAt) = l.at(l.lbound(1)).toI4() + 10000;
        const std::string lastDoc = textOf(l.at(l.lbound(1) + 1));
        v.at(docAt) = increment ? lib().IncStr(lastDoc, 1) : lastDoc;
    }
    putDocument("", table, columns, values_);
    return pendingResult();
}

Variant Validate::pendingResult() {
    SafeArray pending = SafeArray::vector(1, 9);
    for (int32_t i = 1; i <= 9; ++i) pending.at(i) = values[static_cast<size_t>(i)];
    return makeArray({Variant(stopLabel), Variant(std::move(pending))});
}

}  // namespace quellon::modules
