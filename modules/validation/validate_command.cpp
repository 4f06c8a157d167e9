// The command Validate: the record and lines as the form sent them, the step
// of the table, the new value and the rule of the field, as one table.
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

using Rule = bool (Validate::*)();
using LineRule = bool (Validate::*)(int32_t);

// Search, PostingGroup and PostCode write the new value themselves and NoChange writes nothing;
// dispatch returns from all four inside its switch. Plain, Rule and LineRule go on to the common
// write below it, and the last two then run their member function. A field with no route is
// treated as Plain.
enum class Action : uint8_t {
    Plain,         // written, nothing else
    Search,        // the search-field rule: source is the field, target beside it
    PostingGroup,  // customers and vendors: table 250
    PostCode,      // customers and vendors: table 225
    NoChange,
    Rule,          // a rule of the record; a slot without one is a plain write
    LineRule,      // a rule of a document line at RowNo; likewise
};

// What dispatch prepares before it looks at the field. Currency loads the precisions for the
// header's currency; the two header steps also need a RowNo above 0. If a step cannot finish, the
// new value is not written.
enum class Step : uint8_t { None, Currency, SalesHeader, PurchHeader };

// One changed field and what happens to it. Only the pointer that fits the action is filled: a
// LineRule entry has to pass nullptr for rule first, because the members are initialised in order.
struct FieldRoute {
    int16_t field;
    Action action;
    Rule rule = nullptr;
    LineRule lineRule = nullptr;
    int16_t target = 0;  // of the search-field rule
};

// The two flags are independent. lineTable chooses whether the value goes into Lines or Rec,
// document chooses the shape of the result: a header (36, 38) has false and true, a line table
// (37, 39) true and true, a customer false and false.
struct TableRoute {
    int16_t table;
    Step step;
    bool lineTable;  // the changed field is in Lines at RowNo
    bool document;   // the result carries the lines
    std::vector<FieldRoute> fields;
};

const std::vector<TableRoute>& routes() {
    using A = Action;
    // Built on the first call and const from then on, so the pointers that routeOf hands out stay
    // valid. Several fields may share a rule: in table 27 the fields 18, 19, 20, 87, 90 and 99 all
    // run Validate27_19, and 24 and 28 both run UpdateUnitCost.
    static const std::vector<TableRoute> table = {
        {18, Step::None, false, false,
         {{2, A::Search, nullptr, nullptr, 3}, {88, A::PostingGroup}, {91, A::PostCode}}},
        {23, Step::None, false, false,
         {{2, A::Search, nullptr, nullptr, 3}, {88, A::PostingGroup}, {91, A::PostCode}}},
        {27, Step::None, false, false,
         {{3, A::Search, nullptr, nullptr, 4},
          {8, A::Rule, &Validate::Validate27_8},
          {18, A::Rule, &Validate::Validate27_19},
          {19, A::Rule, &Validate::Validate27_19},
          {20, A::Rule, &Validate::Validate27_19},
          {87, A::Rule, &Validate::Validate27_19},
          {90, A::Rule, &Validate::Validate27_19},
          {99, A::Rule, &Validate::Validate27_19},
          {21, A::Rule, &Validate::Validate27_21},
          {24, A::Rule, &Validate::UpdateUnitCost},
          {28, A::Rule, &Validate::UpdateUnitCost},
          {26, A::Rule, &Validate::Validate27_26},
          {91, A::Rule, &Validate::Validate27_91},
          {104, A::Rule, &Validate::Validate27_104}}},
        {36, Step::Currency, false, true,
         {{2, A::Rule, &Validate::Validate36_2},
          {3, A::NoChange},
          {4, A::Rule, &Validate::Validate36_4},
          {12, A::Rule, &Validate::Validate36_12},
          {20, A::Rule, &Validate::Validate36_20},
          {21, A::Rule, &Validate::Validate36_21},
          {23, A::Rule, &Validate::Validate36_23},
          {25, A::Rule, &Validate::Validate36_25},
          {28, A::Rule, &Validate::Validate36_28},
          {29, A::Rule, &Validate::Validate36_29},
          {30, A::Rule, &Validate::Validate36_30},
          {32, A::Rule, &Validate::Validate36_32},
          {76, A::Rule, &Validate::Validate36_76},
          {77, A::Rule, &Validate::Validate36_77},
          {85, A::Rule, &Validate::Validate36_85},
          {88, A::Rule, &Validate::Validate36_88},
          {91, A::Rule, &Validate::Validate36_91},
          {97, A::Rule, &Validate::Validate36_97},
          {99, A::Rule, &Validate::Validate36_99},
          {101, A::Rule, &Validate::Validate36_101},
          {102, A::Rule, &Validate::Validate36_102},
          {104, A::Rule, &Validate::Validate36_104}}},
        {37, Step::SalesHeader, true, true,
         {{5, A::LineRule, nullptr, &Validate::Validate37_5},
          {6, A::LineRule, nullptr, &Validate::Validate37_6},
          {11, A::LineRule, nullptr, &Validate::Validate37_11},
          {15, A::LineRule, nullptr, &Validate::Validate37_15},
          {17, A::LineRule, nullptr, &Validate::Validate37_17},
          {18, A::LineRule, nullptr, &Validate::Validate37_18},
          {22, A::LineRule, nullptr, &Validate::Validate37_22},
          {27, A::LineRule, nullptr, &Validate::Validate37_27},
          {29, A::LineRule, nullptr, &Validate::Validate37_29},
          {30, A::LineRule, nullptr, &Validate::Validate37_30}}},
        {38, Step::Currency, false, true,
         {{2, A::Rule, &Validate::Validate38_2},
          {3, A::NoChange},
          {4, A::Rule, &Validate::Validate38_4},
          {12, A::Rule, &Validate::Validate38_12},
          {20, A::Rule, &Validate::Validate38_20},
          {21, A::Rule, &Validate::Validate38_21},
          {23, A::Rule, &Validate::Validate38_23},
          {25, A::Rule, &Validate::Validate38_25},
          {28, A::Rule, &Validate::Validate38_28},
          {29, A::Rule, &Validate::Validate38_29},
          {30, A::Rule, &Validate::Validate38_30},
          {32, A::Rule, &Validate::Validate38_32},
          {72, A::Rule, &Validate::Validate38_72},
          {76, A::Rule, &Validate::Validate38_76},
          {77, A::Rule, &Validate::Validate38_77},
          {85, A::Rule, &Validate::Validate38_85},
          {88, A::Rule, &Validate::Validate38_88},
          {91, A::Rule, &Validate::Validate38_91},
          {95, A::Rule, &Validate::Validate38_95},
          {97, A::Rule, &Validate::Validate38_97},
          {99, A::Rule, &Validate::Validate38_99},
          {101, A::Rule, &Validate::Validate38_101},
          {102, A::Rule, &Validate::Validate38_102},
          {104, A::Rule, &Validate::Validate38_104},
          {118, A::Rule, &Validate::Validate38_118}}},
        {39, Step::PurchHeader, true, true,
         {{5, A::LineRule, nullptr, &Validate::Validate39_5},
          {6, A::LineRule, nullptr, &Validate::Validate39_6},
          {11, A::LineRule, nullptr, &Validate::Validate39_11},
          {15, A::LineRule, nullptr, &Validate::Validate39_15},
          {17, A::LineRule, nullptr, &Validate::Validate39_17},
          {18, A::LineRule, nullptr, &Validate::Validate39_18},
          {22, A::LineRule, nullptr, &Validate::Validate39_22},
          {27, A::LineRule, nullptr, &Validate::Validate39_27},
          {29, A::LineRule, nullptr, &Validate::Validate39_29},
          {30, A::LineRule, nullptr, &Validate::Validate39_30}}},
        {156, Step::None, false, false,
         {{3, A::Search, nullptr, nullptr, 4},
          {19, A::Rule, &Validate::Validate156_19},
          {20, A::Rule, &Validate::Validate156_20},
          {21, A::Rule, &Validate::Validate156_21},
          {22, A::Rule, &Validate::Validate156_22},
          {23, A::Rule, &Validate::Validate156_23},
          {24, A::Rule, &Validate::Validate156_24},
          {51, A::Rule, &Validate::Validate156_51},
          {53, A::Rule, &Validate::Validate156_53}}},
    };
    return table;
}

// A null answer means the table has no validation at all, and ValidateCommand turns it into a
// failure.
const TableRoute* routeOf(int32_t table) {
    for (const TableRoute& t : routes())
        if (t.table == table) return &t;
    return nullptr;
}

// Null here is no error, unlike for a table: the field simply has no rule, and dispatch writes the
// value as it came.
const FieldRoute* routeOf(const TableRoute& t, int32_t field) {
    for (const FieldRoute& f : t.fields)
        if (f.field == field) return &f;
    return nullptr;
}

bool isEmptyText(const Variant& v) { return valuesEqual(v, ""); }
std::string upper(const Variant& v) { return text::toUpper(textOf(v)); }

}  // namespace

// Checks the parameters, resets what an earlier command may have left, lets dispatch do the work
// on the members and packs them into the answer. A refused value is no failure: it comes back as a
// stop label with its pending values, while fail ends the command.
Variant Validate::ValidateCommand(CommandCall& call) {
    const int32_t table = param(call, "TableNo").toI4();
    const int32_t fieldNo = param(call, "FieldNo").toI4();
    xRec = param(call, "Record");
    if (!xRec.isArray()) fail("Parameter 'Record' must be an array");
    // Row 0 holds the field numbers, so an array whose first dimension has a single row carries no
    // values to validate.
    if (xRec.array().dims() < 1 || xRec.array().lbound(1) == xRec.array().ubound(1))
        fail("Parameter 'Record' is not valid");
    // The rules change rec, while xRec stays as the form sent it. It serves as the old value in
    // comparisons and as the state to go back to when a rule refuses. Lines and xLines work the
    // same way.
    rec = xRec;
    const Variant newValue = param(call, "NewValue");
    // The value ends up in one cell of a record, so anything that is not a single value is refused
    // before a rule sees it.
    if (newValue.isArray() || newValue.isObject() || newValue.isBytes())
        fail("Parameter 'NewValue' must be a single value");
    xLines = param(call, "Lines");
    lines = xLines;
    // For field 15 of table 37 the suffix is ".37.15". It is set before the route is looked up, so
    // it is already in place when an unknown table fails.
    logSuffix_ = "." + std::to_string(table) + "." + std::to_string(fieldNo);
    currentFieldNo = fieldNo;
    const TableRoute* route = routeOf(table);
    if (!route) fail("Table '" + std::to_string(table) + "' validation is not prepare");
    // These three describe the reads of this command only; a leftover unanswered_ would make the
    // check after dispatch fail a value that was judged properly.
    keepConnectorCode(0);
    lastLatestCode = 0;
    unanswered_ = false;
    dispatch(route, fieldNo, newValue, call);
    // A stop or an unchanged record would read as the value refused: the rules could not judge it.
    if (unanswered_) fail("The rules could not read the ERP, so the value was not checked");

    // The array runs from 1 to 9 so that its index is the number of the pending value; values[0]
    // is not used and not sent.
    SafeArray pending = SafeArray::vector(1, 9);
    for (int32_t i = 1; i <= 9; ++i) pending.at(i) = values[static_cast<size_t>(i)];
    // Callers must read the answer by table: a document gives record, lines, label and pending
    // values, the others record, label and pending values. The label is therefore the third
    // element for table 36 but the second for table 18.
    if (route->document) return makeArray({rec, lines, stopLabel, Variant(std::move(pending))});
    return makeArray({rec, stopLabel, Variant(std::move(pending))});
}

// The route is passed as const void* because TableRoute is local to this source and the header
// cannot name it. The pointer must come from routeOf(table), since the cast checks nothing.
void Validate::dispatch(const void* tableRoute, int32_t fieldNo, const Variant& newValue, CommandCall& call) {
    const TableRoute& t = *static_cast<const TableRoute*>(tableRoute);
    int32_t row = 0;
    switch (t.step) {
    case Step::None: break;
    case Step::Currency:
        // currencyStep has already set the label that explains the stop, so the record goes back
        // unchanged.
        if (!currencyStep()) return;
        break;
    case Step::SalesHeader:
    case Step::PurchHeader:
        row = param(call, "RowNo").toI4();
        // Field takes a row below 1 as the first value row, so without this return a missing RowNo
        // would change the first line. Record and lines go back as they came, with no label from
        // here.
        if (row <= 0) return;
        // False covers both a currency that was refused and an exception the rule frame caught and
        // logged. In either case the line has not been touched yet.
        if (!(t.step == Step::SalesHeader ? GetSalesHeader() : GetPurchHeader())) {
            SetStopLabel(t.step == Step::SalesHeader ? "SelectResultSet-D" : "SelectResultSet-E");
            return;
        }
        break;
    }
    const FieldRoute* r = routeOf(t, fieldNo);
    const Action action = r ? r->action : Action::Plain;
    switch (action) {
    case Action::NoChange: SetStopLabel("NoChange"); return;
    case Action::Search:
        set(fieldNo, newValue);
        // The target follows the field only while it is blank or still the upper-case form of the
        // old value. With "Miller" and "MILLER", a change to "Smith" gives "SMITH"; a target of
        // "ACME" stays. The old value has to come from xf, because f already returns the new one.
        if (upper(f(r->target)) == upper(xf(fieldNo)) || isEmptyText(f(r->target)))
            set(r->target, upper(f(fieldNo)));
        return;
    case Action::PostingGroup: postingGroupRule(t.table, newValue); return;
    case Action::PostCode: postCodeRule(newValue); return;
    default: break;
    }
    // The value is written before the rule runs, because the rule reads it from the record or line
    // like any other field.
    if (t.lineTable) Field(lines, fieldNo, row, newValue);
    else set(fieldNo, newValue);
    // The rule answers False for a refusal as well as for a failure its frame logged, and both
    // take back the new value together with everything the rule changed in the record.
    if (action == Action::Rule && r->rule && !(this->*r->rule)()) {
        rec = xRec;
        // A header rule may have rebuilt some lines before it stopped; the
        // form would save those half-done lines next, so they go back too.
        if (t.document) lines = xLines;
    } else if (action == Action::LineRule && r->lineRule && !(this->*r->lineRule)(row)) {
        // All lines go back, not only the one at row, so changes the rule made to other lines are
        // undone too.
        lines = xLines;
    }
}

// ---- the table steps ----

bool Validate::currencyStep() {
    // This runs before the new value is written. When field 32 itself is being changed, the code
    // checked here is the old one, and the new one is left to the rule of that field.
    const Variant code = f(32);
    if (isEmptyText(code)) {
        readInto(98, Variant());
        if (bufferEmpty(98)) {
            SetStopLabel("SelectResultSet-A");
            return false;
        }
        roundingFromSetup();
        return true;
    }
    // AsFilter turns the code into filter text, so that the code is matched as a value.
    readInto(4, filters({{1, lib().AsFilter(code)}}));
    if (bufferEmpty(4)) {
        SetStopLabel("SelectResultSet-B");
        values[1] = code;
        return false;
    }
    // A currency whose field 13 is 0 gives no precision to round to, so it is refused. The code
    // goes into pending value 1 to accompany the label.
    if (valuesEqual(bufferValue(4, 13), 0)) {
        SetStopLabel("SelectResultSet-C");
        values[1] = code;
        return false;
    }
    return true;
}

// The currency record of the local currency: the setup's precisions, or the
// ERP's defaults where the setup holds 0.
void Validate::roundingFromSetup() {
    // setBufferValue does nothing on an Empty buffer, so the precisions would be lost without a
    // blank record. Table 98 must have been read before this is called, as both callers do.
    if (bufferEmpty(4)) {
        blankBuffer(4);
        setBufferValue(4, 1, "");
    }
    setBufferValue(4, 13, precisionOr(bufferValue(98, 73), DefaultAmountPrecision));
    setBufferValue(4, 14, precisionOr(bufferValue(98, 74), DefaultUnitAmountPrecision));
}

bool Validate::documentHeader(const char* name, const char* labelA, const char* labelB) {
    // The same checks as currencyStep, but inside the rule frame: a label already pending answers
    // False without a read, and an exception is logged instead of ending the command.
    return rule(name, [&] {
        const Variant code = f(32);
        // A blank code means the local currency, whose precisions come from the setup. The nested
        // call has a frame and a label of its own.
        if (isEmptyText(code)) return InitRoundingPrecision();
        readInto(4, filters({{1, lib().AsFilter(code)}}));
        if (bufferEmpty(4)) {
            SetStopLabel(labelA);
            values[1] = code;
            return false;
        }
        if (valuesEqual(bufferValue(4, 13), 0)) {
            SetStopLabel(labelB);
            values[1] = code;
            return false;
        }
        return true;
    });
}

bool Validate::GetSalesHeader() { return documentHeader("GetSalesHeader", "GetSalesHeader-A", "GetSalesHeader-B"); }
bool Validate::GetPurchHeader() { return documentHeader("GetPurchHeader", "GetPurchHeader-A", "GetPurchHeader-B"); }

// Gives table 4 a record for the local currency, then fills its precisions from table 98. If the
// setup cannot be found, the label is set and the precisions are not filled.
bool Validate::InitRoundingPrecision() {
    return rule("InitRoundingPrecision", [&] {
        if (bufferEmpty(4)) {
            blankBuffer(4);
            setBufferValue(4, 1, "");
        }
        readInto(98, Variant());
        if (bufferEmpty(98)) {
            SetStopLabel("InitRoundingPrecision-A");
            return false;
        }
        roundingFromSetup();
        return true;
    });
}

// Always refuses. dispatch has written the value by then and puts rec and lines back on the False,
// so the form gets its record unchanged with the label NoChange, the same outcome as the NoChange
// action.
bool Validate::Validate38_118() {
    return rule("Validate38_118", [&] {
        SetStopLabel("NoChange");
        return false;
    });
}

// ---- customers and vendors ----

void Validate::postingGroupRule(int32_t table, const Variant& newValue) {
    set(88, newValue);
    // Field 110 is derived again only when the group really changes; otherwise a value entered
    // there by hand would be overwritten.
    if (valuesEqual(xf(88), f(88))) return;
    Variant found;
    if (!isEmptyText(newValue)) {
        // The answer holds the columns in the order asked for: element 0 is field 3, the value for
        // field 110, and element 1 is field 4, the flag that says whether to pass it on.
        found = readOwn(250, filters({{1, lib().AsFilter(newValue)}}), makeArray({3, 4}));
        if (found.isEmpty()) {
            rec = xRec;
            SetStopLabel(table == 18 ? "Validate18_88-A" : "Validate23_88-A");
            values[1] = lib().AsFilter(newValue);
        }
    } else {
        found = makeArray({"", true});
    }
    // The label must be tested first: after an unknown group, found is Empty and has no array to
    // look into.
    if (stopLabel.empty() && isSet(found.array().at(1))) set(110, found.array().at(0));
}

// Runs without the rule frame, so an exception goes up through dispatch and ends the command. A
// code that is not found is no refusal: field 91 keeps the new value, field 7 stays as it was and
// no label is set.
void Validate::postCodeRule(const Variant& newValue) {
    set(91, newValue);
    Variant found = readOwn(225, filters({{1, lib().AsFilter(newValue)}}), makeArray({2}));
    if (!found.isEmpty()) set(7, found.array().at(0));
}

bool Validate::isSet(const Variant& flag) {
    // Both directions count, so it does not matter on which side of False a set flag is ordered.
    // Any other result, equal or not comparable, means not set.
    ValueOrder o = compareValues(flag, false);
    return o == ValueOrder::Less || o == ValueOrder::Greater;
}

}  // namespace quellon::modules
