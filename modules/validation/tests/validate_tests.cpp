// The command Validate: parameters, result shapes, table steps and labels,
// and the rules of customers, vendors, resources and items on the fixture
// company. The module only reads: no call other than a read reaches the ERP.
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {
namespace {

// Runs the Validate command against the fixture's gateway and takes its result array apart. A
// result holds the checked record first, then the lines when a document table was validated, then
// the stop label and the pending values. The helpers below read those parts, and the tests compare
// them along with the log and the reads made.
class ValidateCommand : public ValidationTest {
protected:
    // gtest runs this after each test of this fixture and of the one derived from it, so a rule
    // that starts to write fails the test that reached it. Only the prefix is compared, which lets
    // GetRecordCols through.
    void TearDown() override {
        for (const std::string& c : gateway->calls) EXPECT_TRUE(c.starts_with("GetRecord")) << c;
    }
    // The fields of the result's record (element 0) as "f=v;...".
    static std::string fields(const Variant& result, std::initializer_list<int32_t> list, int32_t row = 1,
                              int element = 0) {
        std::string out;
        // Data rows count from 1, because row 0 of a record array holds the field numbers. With
        // row 2 and element 1 the same helper reads the second line of a document, as in "6=3000".
        for (int32_t f : list) out += (out.empty() ? "" : ";") + std::to_string(f) + "=" + textOf(cell(result.array().at(element), f, row));
        return out;
    }
    // Counted from the end, so one helper fits both shapes: index 1 of a master record's three
    // elements and index 2 of a document's four.
    static std::string label(const Variant& result) {
        const SafeArray& a = result.array();
        return a.at(a.ubound(1) - 1).toText();
    }
    // The last element holds nine values joined by bars, so eight bars alone mean that all nine
    // are empty.
    static std::string pending(const Variant& result) {
        const SafeArray& a = result.array();
        return pendingOf(a.at(a.ubound(1)));
    }
};

// Runs against a company without a general ledger setup. The name is set in the constructor
// because gtest calls that before SetUp.
class ValidateBare : public ValidateCommand {
protected:
    ValidateBare() { company = "Bare"; }
};

// The two parameters are the values a lookup test must vary: 88, and 110, which the rule of 88 may
// overwrite. Field 3 starts as the upper-case form of field 2, so the record begins with both in
// step.
Variant customer(const Variant& n88 = "DOM", const Variant& n110 = "DOMVAT") {
    return recordArray({1, 2, 3, 5, 7, 88, 91, 110}, {{"C10000", "North", "NORTH", "Street 1", "Oslo", n88, "1000", n110}});
}

// A call that cannot be judged answers Empty, keeps the reason in description() and logs one entry
// of level 3. It does not hand back a result with a stop label.
TEST_F(ValidateCommand, ParametersAndFailures) {
    struct Case {
        Variant table, record, field, newValue;
        const char* description;
        const char* source;
    };
    // The logged source tells how far the command got. A bad Record, NewValue or TableNo ends with
    // the plain source, while an unprepared table already carries table and field, as in ".17.5".
    // A TableNo left Empty counts as 0 and fails as an unprepared table, but the text "eighteen"
    // fails in the conversion.
    const Case cases[] = {
        {18, "C10000", 5, "x", "Parameter 'Record' must be an array", "SelectResultSet.Validate"},
        {18, Variant(SafeArray::matrix(0, 0, 0, 1)), 5, "x", "Parameter 'Record' is not valid", "SelectResultSet.Validate"},
        {17, customer(), 5, "x", "Table '17' validation is not prepare", "SelectResultSet.Validate.17.5"},
        {Variant(), customer(), 5, "x", "Table '0' validation is not prepare", "SelectResultSet.Validate.0.5"},
        {18, customer(), 5, makeArray({1}), "Parameter 'NewValue' must be a single value", "SelectResultSet.Validate"},
        {"eighteen", customer(), 5, "x", "Type mismatch: cannot convert Text to I4", "SelectResultSet.Validate"},
    };
    for (const Case& c : cases) {
        // Without this the log would still hold the entries of earlier cases, and ElementsAre
        // demands exactly one.
        forget();
        EXPECT_TRUE(select("Validate", {{"TableNo", c.table}, {"Record", c.record}, {"FieldNo", c.field}, {"NewValue", c.newValue}})
                        .isEmpty());
        EXPECT_EQ(description(), c.description);
        EXPECT_THAT(logged(), ElementsAre(std::string("3|QLTellmarValidate.Validate.") + c.source + "|" + c.description));
    }
}

// A field without a rule is simply written, with no read of the ERP. Fields 3 and 4 are the
// exception: they follow the field before them under the condition the cases below pin down.
TEST_F(ValidateCommand, PlainWritesAndSearchFields) {
    forget();
    Variant r = validate(18, customer(), 5, "Street 2", customer());
    ASSERT_EQ(r.array().size(), 3u);  // a master record's shape, also when lines were sent
    EXPECT_EQ(fields(r, {5, 2}), "5=Street 2;2=North");
    EXPECT_EQ(label(r), "");
    EXPECT_EQ(pending(r), "||||||||");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(fields(validate(18, customer(), 99, "x"), {5}), "5=Street 1");  // a field the record lacks

    struct Case {
        int32_t table, source, target;
        Variant oldSource, oldTarget;
        const char* expected;
    };
    // The target follows the new source only if it was blank or still matched the old source.
    // "NORTH" under "North" becomes "NORTHERN", while "SPECIAL" was entered separately and stays.
    // The match ignores case, as the lower-case "north" of table 23 shows, and an Empty target
    // counts as blank.
    const Case cases[] = {
        {18, 2, 3, "North", "NORTH", "NORTHERN"},  {18, 2, 3, "North", "SPECIAL", "SPECIAL"},
        {18, 2, 3, "North", "", "NORTHERN"},       {23, 2, 3, "North", "north", "NORTHERN"},
        {27, 3, 4, "North", "NORTH", "NORTHERN"},  {156, 3, 4, "North", "SPECIAL", "SPECIAL"},
        {156, 3, 4, "North", Variant(), "NORTHERN"},
    };
    for (const Case& c : cases) {
        // Only three fields are sent, so the rule must work on a partial record and find its
        // columns by field number, not by position.
        Variant rec = recordArray({1, c.source, c.target}, {{"X1", c.oldSource, c.oldTarget}});
        Variant out = validate(c.table, rec, c.source, "Northern");
        EXPECT_EQ(fields(out, {c.source, c.target}),
                  std::to_string(c.source) + "=Northern;" + std::to_string(c.target) + "=" + c.expected)
            << c.table << " " << textOf(c.oldTarget);
    }
}

// Customers and vendors share these rules; only the table number in the label differs, as in
// Validate18_88-A and Validate23_88-A.
TEST_F(ValidateCommand, CustomerAndVendorLookups) {
    struct Case {
        int32_t table, field;
        Variant recordGroup, newValue;
        const char* expected;  // fields 88, 110, 91, 7
        const char* label;
        const char* pending;
        size_t reads;
    };
    // An unchanged 88 reads nothing and leaves 110 alone, and a blank one clears 110 without a
    // read. A known group costs one read and may set 110 (DOM), blank it (BLANKDEF) or leave it
    // (EXPORT). An unknown group is refused: the old value stays and the refused one becomes
    // pending, in quotes if it holds parentheses. An unknown 91 is accepted, and only field 7
    // keeps its old value.
    const Case cases[] = {
        {18, 88, "DOM", "DOM", "88=DOM;110=OLD;91=1000;7=Oslo", "", "", 0},
        {18, 88, "EXPORT", "DOM", "88=DOM;110=DOMVAT;91=1000;7=Oslo", "", "", 1},
        {18, 88, "DOM", "BLANKDEF", "88=BLANKDEF;110=;91=1000;7=Oslo", "", "", 1},
        {18, 88, "DOM", "EXPORT", "88=EXPORT;110=OLD;91=1000;7=Oslo", "", "", 1},
        {18, 88, "DOM", "", "88=;110=;91=1000;7=Oslo", "", "", 0},
        {18, 88, "DOM", "NOPE", "88=DOM;110=OLD;91=1000;7=Oslo", "Validate18_88-A", "NOPE||||||||", 1},
        {23, 88, "DOM", "A(B)", "88=DOM;110=OLD;91=1000;7=Oslo", "Validate23_88-A", "'A(B)'||||||||", 1},
        {18, 91, "DOM", "2000", "88=DOM;110=OLD;91=2000;7=Bergen", "", "", 1},
        {23, 91, "DOM", "9999", "88=DOM;110=OLD;91=9999;7=Oslo", "", "", 1},
        {18, 91, "DOM", "", "88=DOM;110=OLD;91=;7=Oslo", "", "", 1},
    };
    for (const Case& c : cases) {
        forget();
        // Field 110 starts as "OLD", a value no group supplies, so the result shows whether the
        // rule wrote to it.
        Variant r = validate(c.table, customer(c.recordGroup, "OLD"), c.field, c.newValue);
        EXPECT_EQ(fields(r, {88, 110, 91, 7}), c.expected) << c.table << "." << c.field << " " << textOf(c.newValue);
        EXPECT_EQ(label(r), c.label);
        // Compared only where a label is expected, because a call that sets no label leaves the
        // pending values of an earlier one in place.
        if (*c.pending) {
            EXPECT_EQ(pending(r), c.pending);
        }
        EXPECT_EQ(calls().size(), c.reads);
    }
    forget();
    validate(18, customer(), 91, "");
    // Unlike a blank 88, a blank 91 is still looked up, with the empty key written as ''.
    EXPECT_THAT(calls(), ElementsAre("GetRecordCols 225 [1:'']"));

    // A read that fails is not a refusal. The command answers Empty and logs the gateway's error
    // with table 250, where an unknown group would have given a label and the old record.
    gateway->failOperation = "GetRecordCols";
    gateway->failTable = 250;
    gateway->failCode = 4000;
    forget();
    EXPECT_TRUE(validate(18, customer(), 88, "EXPORT").isEmpty());
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.SelectResultSet.Validate.18.88|Error 4000 - "
                                      "Unknown error (GetRecordCols, Table 250)"));
}

// ---- documents: the currency and header steps ----

Variant header(const Variant& currency) { return recordArray({1, 2, 3, 32, 43}, {{1, "C10000", "SO1", currency, "Old"}}); }
// Two lines with different values in field 6, so a write to the wrong row would show: row 2 must
// read 3000 unless the rule changed it.
Variant lines() { return recordArray({3, 4, 5, 6}, {{"SO1", 10000, 2, "1000"}, {"SO1", 20000, 2, "3000"}}); }

// For a document the command first checks the currency held in the header and only then runs the
// field's own step. The result carries four elements, whether the header or a line was validated.
TEST_F(ValidateCommand, DocumentSteps) {
    struct Case {
        int32_t table, field;
        Variant currency, rowNo;
        const char* expected;  // header 43, line 2's field 6
        const char* label;
        const char* pending1;
    };
    // The label's letter tells who asked: an unknown currency gives B for header tables 36 and 38
    // but D for line tables 37 and 39, and ZRO gives C and E in the same way. The currency comes
    // from the record, so ZZZ stops even the validation of field 32 itself, whose new value is
    // "New". Row 0 or no row leaves the lines alone and sets no label.
    const Case cases[] = {
        {36, 43, "", Variant(), "43=New;6=3000", "", ""},
        {38, 43, "USD", Variant(), "43=New;6=3000", "", ""},
        {36, 3, "", Variant(), "43=Old;6=3000", "NoChange", ""},
        {36, 32, "ZZZ", Variant(), "43=Old;6=3000", "SelectResultSet-B", "ZZZ"},
        {38, 2, "ZRO", Variant(), "43=Old;6=3000", "SelectResultSet-C", "ZRO"},
        {38, 118, "EUR", Variant(), "43=Old;6=3000", "NoChange", ""},
        {37, 6, "", 2, "43=Old;6=3000", "Validate37_6-K", "New"},  // the line rule ran: no such item
        {39, 6, "EUR", 2, "43=Old;6=3000", "Validate39_6-K", "New"},
        {37, 6, "", 0, "43=Old;6=3000", "", ""},
        {37, 6, "", Variant(), "43=Old;6=3000", "", ""},
        {37, 6, "ZZZ", 2, "43=Old;6=3000", "SelectResultSet-D", ""},
        {39, 6, "ZRO", 2, "43=Old;6=3000", "SelectResultSet-E", ""},
    };
    for (const Case& c : cases) {
        // Seeds a stale value, so that the labels expected with empty pending values, such as
        // NoChange and SelectResultSet-D, prove that setting a label clears what was there.
        module->values[1] = "left over";
        Variant r = validate(c.table, header(c.currency), c.field, "New", lines(), c.rowNo);
        ASSERT_EQ(r.array().size(), 4u) << c.table << "." << c.field;
        EXPECT_EQ(fields(r, {43}) + ";" + fields(r, {6}, 2, 1), c.expected)
            << c.table << "." << c.field << " " << textOf(c.currency);
        EXPECT_EQ(label(r), c.label) << c.table << "." << c.field;
        // Cases without a label are left out, since there "left over" may still stand.
        if (*c.label) {
            EXPECT_EQ(pending(r), std::string(c.pending1) + "||||||||");
        }
    }
    // A call that sets no label hands back the values the last label left.
    validate(36, header("ZZZ"), 2, "x", lines());
    Variant r = validate(18, customer(), 5, "x");
    EXPECT_EQ(label(r), "");
    EXPECT_EQ(pending(r), "ZZZ||||||||");

    // The currency record of a document without a currency: the setup's
    // precisions, or the defaults where it holds 0.
    validate(36, header(""), 43, "x", lines());
    // The buffer is read straight from the module, because the result array carries no currency
    // record. The code stays blank for a document without a currency.
    EXPECT_EQ(show(module->buffer(4).rec), ",0.01,1E-05");
    validate(36, header("USD"), 43, "x", lines());
    EXPECT_EQ(show(module->buffer(4).rec), "USD,0.05,1E-05");

    // A row beyond the last is Field's logged error and the line rule's, not the command's.
    forget();
    Variant beyond = validate(37, header(""), 6, "New", lines(), 7);
    EXPECT_EQ(fields(beyond, {6}, 2, 1), "6=3000");
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.Field(Let)|Row number is out of range",
                                      "2|QLTellmarValidate.Validate.Validate37_6|Row number is out of range"));

    // These settings stay in force until failOperation is cleared further down; the loop below
    // changes only the error code.
    gateway->failOperation = "GetRecordCols";
    gateway->failTable = 4;
    gateway->failCode = 4001;
    forget();
    EXPECT_TRUE(validate(36, header("EUR"), 2, "x", lines()).isEmpty());
    EXPECT_EQ(description(), "Error 4001 - Exactly one record not found (GetRecordCols, Table 4)");
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmarValidate.Validate.SelectResultSet.Validate.36.2|Error 4001 - Exactly "
                                      "one record not found (GetRecordCols, Table 4)"));

    // A rule whose own read of the ERP got no answer (the line's header step here) judged nothing:
    // the command fails, rather than answer a stop label or the record unchanged as if the value
    // were wrong. An answer of no record is still the rule's to judge.
    for (const int32_t code : {4000, 5000}) {
        // The same read of table 4 now fails with codes that mean no answer, and a line is
        // validated instead of a header field.
        gateway->failCode = code;
        forget();
        EXPECT_TRUE(validate(37, header("EUR"), 6, "New", lines(), 2).isEmpty()) << code;
        EXPECT_EQ(description(), "The rules could not read the ERP, so the value was not checked") << code;
    }
    // With the failure switched off, ZZZ gets a real answer of no record, so the same kind of call
    // ends in a stop label and not in an Empty result.
    gateway->failOperation.clear();
    forget();
    EXPECT_EQ(label(validate(37, header("ZZZ"), 6, "New", lines(), 2)), "SelectResultSet-D");
}

// Without a setup record the header step stops with a label of its own and leaves the record as it
// was. An item's field 26 is stopped too, but under the label of GetCurrencyCode.
TEST_F(ValidateBare, NoGeneralLedgerSetup) {
    Variant r = validate(36, header(""), 43, "New", lines());
    EXPECT_EQ(label(r), "SelectResultSet-A");
    EXPECT_EQ(fields(r, {43}), "43=Old");
    // The command above left its label pending, and a pending label makes a rule answer False
    // before it does anything. It must be cleared for InitRoundingPrecision to reach its own
    // check.
    module->SetStopLabel("");
    EXPECT_FALSE(module->InitRoundingPrecision());
    EXPECT_EQ(module->stopLabel, "InitRoundingPrecision-A");
    Variant item = recordArray({1, 21, 22, 26, 104}, {{"C1", 0, 5, 5, 0}});
    r = validate(27, item, 26, 10.0);
    EXPECT_EQ(label(r), "GetCurrencyCode-A");
    EXPECT_EQ(fields(r, {26, 22}), "26=5;22=5");
}

// ---- resources ----

Variant resource(std::initializer_list<std::pair<int32_t, Variant>> values) {
    // The two vectors run in parallel: position i of the row is the value of field ids[i]. Add a
    // field to both at the same position. An override for a number not listed here is silently
    // dropped.
    std::vector<int32_t> ids{1, 8, 19, 20, 21, 22, 23, 24, 51, 53, 58};
    std::vector<Variant> row{"R1", "Oslo", 10.0, 25.0, 12.5, 37.5, 0, 20.0, "RETAIL", "1000", "VAT25"};
    for (auto [f, v] : values)
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == f) row[i] = v;
    return recordArray(ids, {row});
}

// Field 21 is 19 raised by the percentage in 20: 10 and 25 give 12.5. Field 23 then decides what
// follows: 0 derives the percentage 22 from 24, 1 derives 24 from 22, and 2 leaves both alone.
// With 12.5 and 20, 22 is (20 - 12.5) / 20 = 37.5 %, and back again 12.5 / (1 - 0.375) = 20.
TEST_F(ValidateCommand, ResourceRules) {
    struct Case {
        Variant record;
        int32_t field;
        Variant newValue;
        const char* expected;  // 21, 22, 24, 58, 8
        const char* label;
    };
    // Field 21 is rounded before it is used further: 33.333 gives 13.33, and from that 22 becomes
    // 33.35. A zero 24 yields 0 for 22, and a 22 of 100 leaves 24 alone, since the divisor would
    // be zero. The text "ten" in 19 changes none of the shown fields and sets no label. In field
    // 51, a blank clears 58, RETAIL sets it and SERVICE keeps it.
    const Case cases[] = {
        {resource({{21, 0}, {22, 0}}), 20, 25.0, "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({{23, 1}, {24, 0}}), 22, 37.5, "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({}), 20, 33.333, "21=13.33;22=33.35;24=20;58=VAT25;8=Oslo", ""},
        {resource({{24, 0}}), 21, 12.5, "21=12.5;22=0;24=0;58=VAT25;8=Oslo", ""},
        {resource({{23, 1}, {22, 100}}), 21, 12.5, "21=12.5;22=100;24=20;58=VAT25;8=Oslo", ""},
        {resource({{23, 2}, {22, 1}, {24, 1}}), 19, 20.0, "21=25;22=1;24=1;58=VAT25;8=Oslo", ""},
        {resource({{22, 37.5}, {24, 0}}), 23, 1, "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({{19, "ten"}}), 20, 30.0, "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({}), 51, "RETAIL", "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({{58, "OLD"}}), 51, "", "21=12.5;22=37.5;24=20;58=;8=Oslo", ""},
        {resource({{58, "OLD"}}), 51, "SERVICE", "21=12.5;22=37.5;24=20;58=OLD;8=Oslo", ""},
        {resource({{51, "SERVICE"}, {58, "OLD"}}), 51, "RETAIL", "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
        {resource({}), 51, "NOPE", "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", "Validate156_51-A"},
        {resource({}), 53, "2000", "21=12.5;22=37.5;24=20;58=VAT25;8=Bergen", ""},
        {resource({}), 53, "9999", "21=12.5;22=37.5;24=20;58=VAT25;8=Oslo", ""},
    };
    for (const Case& c : cases) {
        Variant r = validate(156, c.record, c.field, c.newValue);
        EXPECT_EQ(fields(r, {21, 22, 24, 58, 8}), c.expected) << c.field << " := " << textOf(c.newValue);
        EXPECT_EQ(label(r), c.label);
    }
    forget();
    validate(156, resource({}), 51, "RETAIL");
    EXPECT_TRUE(calls().empty());  // unchanged: nothing read

    forget();
    validate(156, resource({{19, "ten"}}), 20, 30.0);
    // The conversion error is caught in the rule and logged at level 2, so the command still
    // returns a record.
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.Validate156_20|Type mismatch: cannot convert "
                                      "Text to R8"));
    gateway->failOperation = "GetRecordCols";
    gateway->failTable = 225;
    gateway->failCode = 5000;
    forget();
    // The rule's read got no answer: the command fails, as the check could not run.
    EXPECT_TRUE(validate(156, resource({}), 53, "2000").isEmpty());
    // Two entries are expected in this order: the rule logs the read error at level 2, then the
    // command turns the unanswered check into a failure of level 3.
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.Validate156_53|Error 5000 - Connection failed "
                                      "(GetRecordCols, Table 225)",
                                      "3|QLTellmarValidate.Validate.SelectResultSet.Validate.156.53|The rules could "
                                      "not read the ERP, so the value was not checked"));
    gateway->failOperation.clear();
    // Called directly, with a label already set, the rule must answer False.
    module->SetStopLabel("Pending");
    EXPECT_FALSE(module->Validate156_23());
}

// ---- items ----

Variant item(const Variant& no, std::initializer_list<std::pair<int32_t, Variant>> values) {
    // Parallel to the row below, as for resources. The defaults agree with each other: 125 in
    // field 18 includes 25 % VAT, so 100 remains, and a cost of 80 in 22 leaves the 20 % held in
    // field 20.
    std::vector<int32_t> ids{1, 8, 18, 19, 20, 21, 22, 24, 26, 28, 62, 87, 90, 91, 99, 104, 5425, 5426};
    std::vector<Variant> row{no,  "PCS",  125.0, 0,       20.0,  0,     80.0, 0.0, 80.0,
                             0.0, Date{}, true,  "DOM",   "RETAIL", "VAT25", 0.0, "PCS", "PCS"};
    for (auto [f, v] : values)
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == f) row[i] = v;
    return recordArray(ids, {row});
}

TEST_F(ValidateCommand, ItemRules) {
    // Rendered by the same textOf as the results, so the expected date in field 62 has the same
    // format as the one read back.
    const std::string today = textOf(Variant(quellon::modules::today()));
    struct Case {
        Variant record;
        int32_t field;
        Variant newValue;
        std::initializer_list<int32_t> shown;
        std::string expected;
        const char* label;
        const char* pending;
    };
    // With 19 at 1 the calculation runs the other way: 80 / (1 - 0.2) * 1.25 = 125. If 87 is false
    // no VAT is taken out, so 100 gives the same 20 %. At 100 % field 18 keeps its value. Field 22
    // follows 26 while 21 is 0, 1 or 3, but follows 24 when 21 is 4, where 28 is also forced to 0.
    // An unchanged 8 still sets 5426 and 62.
    const Case cases[] = {
        {item("1000", {}), 18, 125.0, {20}, "20=20", "", ""},
        {item("1000", {{19, 1}}), 20, 20.0, {18}, "18=125", "", ""},
        {item("1000", {}), 18, 0.0, {20}, "20=0", "", ""},
        {item("1000", {{19, 1}, {18, 7.0}}), 20, 100.0, {18}, "18=7", "", ""},
        {item("1000", {{20, 9.0}, {18, 7.0}}), 19, 2, {18, 20}, "18=7;20=9", "", ""},
        {item("1000", {{87, false}, {18, 100.0}}), 19, 0, {20}, "20=20", "", ""},
        {item("1000", {{99, "VAT10"}, {18, 100.0}}), 19, 0, {20}, "20=20", "", ""},
        {item("1000", {{99, "FULL"}}), 19, 0, {19, 20}, "19=0;20=20", "Validate27_19-A", ""},
        {item("1000", {{21, 2}}), 21, 2, {21}, "21=2", "", ""},
        {item("1000", {}), 21, 1, {21}, "21=0", "Validate27_21-A", ""},
        {item("2000", {}), 21, 1, {21}, "21=0", "Validate27_21-B", ""},
        {item("3000", {{26, 8.0}}), 21, 1, {21, 22}, "21=1;22=8", "", ""},
        {item("3000", {{21, 4}, {24, 9.0}}), 28, 5.0, {22, 28}, "22=9;28=0", "", ""},
        {item("3000", {{26, 8.0}}), 28, 5.0, {22, 28}, "22=8;28=5", "", ""},
        {item("1000", {}), 8, "BOX", {8, 5425}, "8=PCS;5425=PCS", "Validate27_8-A", ""},
        {item("3000", {}), 8, "", {5425, 5426, 62}, "5425=;5426=;62=" + today, "", ""},
        {item("3000", {}), 8, "BOX", {8, 5425}, "8=PCS;5425=PCS", "Validate27_8-C", "BOX"},
        {item("3000", {}), 8, "KG", {8}, "8=PCS", "Validate27_8-B", "KG"},
        {item("3000", {}), 8, "PCS", {5426, 62}, "5426=PCS;62=" + today, "", ""},
        {item("3000", {{99, "OLD"}}), 91, "SERVICE", {91, 99}, "91=SERVICE;99=OLD", "", ""},
        {item("3000", {{99, "OLD"}, {91, "SERVICE"}}), 91, "RETAIL", {91, 99}, "91=RETAIL;99=VAT25", "", ""},
        {item("3000", {{99, "OLD"}}), 91, "", {91, 99}, "91=;99=", "", ""},
        {item("3000", {}), 91, "A(B)", {91}, "91=RETAIL", "Validate27_91-A", "'A(B)'"},
        {item("3000", {{21, 0}}), 26, 1300.0, {26, 104, 22}, "26=1300;104=200;22=1300", "", ""},
        {item("1000", {{21, 3}}), 26, 1300.0, {26}, "26=80", "Validate27_26-A", ""},
        {item("1000", {{21, 3}}), 104, 1.0, {104}, "104=0", "Validate27_104-A", ""},
        {item("3000", {{21, 3}}), 104, 1.0, {104, 22}, "104=1;22=80", "", ""},
    };
    // Each case names only the fields its rule may touch, since the records hold eighteen. A
    // refused case shows the old value, which proves that the new one was not left in the record.
    for (const Case& c : cases) {
        Variant r = validate(27, c.record, c.field, c.newValue);
        std::string got;
        for (int32_t f : c.shown) got += (got.empty() ? "" : ";") + std::to_string(f) + "=" + textOf(cell(r.array().at(0), f));
        EXPECT_EQ(got, c.expected) << c.field << " := " << textOf(c.newValue);
        EXPECT_EQ(label(r), c.label) << c.field << " := " << textOf(c.newValue);
        if (*c.pending) {
            EXPECT_EQ(pending(r), std::string(c.pending) + "||||||||");
        }
    }
    forget();
    validate(27, item("3000", {}), 21, 0);
    EXPECT_TRUE(calls().empty());  // unchanged: no lookups
    forget();
    validate(27, item("1000", {}), 8, "BOX");
    // One read is enough to refuse: entries of item 1000 in table 32 stop the change before the
    // unit BOX itself is looked up.
    EXPECT_THAT(calls(), ElementsAre("GetRecordCols 32 [2:1000] [29:Yes]"));

    // While a label is pending every rule answers False and neither reads nor writes.
    module->SetStopLabel("Earlier-A");
    module->values[1] = "kept";
    // A copy of the whole record, so that a write to a field nobody thought of also shows in the
    // comparison below.
    Variant before = module->rec;
    forget();
    // Member pointers let one loop call every listed rule on the same module state. The first
    // label must survive all of them, as it is the one the caller gets to see.
    for (bool (Validate::*rule)() : {&Validate::Validate27_8, &Validate::Validate27_19, &Validate::Validate27_21,
                                     &Validate::Validate27_26, &Validate::Validate27_91, &Validate::Validate27_104,
                                     &Validate::UpdateUnitCost, &Validate::UpdateAddCurAverageCost,
                                     &Validate::GetCurrencyCode, &Validate::GetSalesHeader,
                                     &Validate::GetPurchHeader, &Validate::InitRoundingPrecision,
                                     &Validate::Validate156_51, &Validate::Validate38_118})
        EXPECT_FALSE(((*module).*rule)());
    EXPECT_EQ(module->rec, before);
    EXPECT_EQ(module->stopLabel, "Earlier-A");
    EXPECT_EQ(textOf(module->values[1]), "kept");
    EXPECT_TRUE(calls().empty());
}

// ---- currency conversion ----

TEST_F(ValidateCommand, CurrencyConversions) {
    select("GetLong", {{"Data", "1"}});  // bound and initialised
    struct Case {
        bool toForeign;
        const char* code;
        Date date;
        double amount, factor, expected;
        const char* label;
        const char* pending;
    };
    const Date day = ymd(2026, 12, 14);
    // The passed factor is used alone for FIX: 1300 * 0.2 = 260. EUR also goes through the rate of
    // its related currency, so factor 5 gives 1300 / 6.5 = 200 in December 2026 but 1200 / 6 = 200
    // in June 2025. REL ignores the factor: 9 is passed, yet 100 still equals 250. A blank code
    // returns the amount unchanged. For NOX the pending value names the related currency MISSING,
    // not NOX itself.
    const Case cases[] = {
        {true, "", day, 1300, 0, 1300, "", ""},
        {false, "", day, 1300, 0, 1300, "", ""},
        {true, "EUR", day, 1300, 5, 200, "", ""},
        {false, "EUR", day, 200, 5, 1300, "", ""},
        {true, "EUR", ymd(2025, 6, 1), 1200, 5, 200, "", ""},
        {true, "FIX", day, 1300, 0.2, 260, "", ""},
        {false, "FIX", day, 260, 0.2, 1300, "", ""},
        {false, "REL", day, 100, 9, 250, "", ""},
        {true, "REL", day, 250, 9, 100, "", ""},
        {true, "EUR", ymd(2024, 6, 1), 1, 1, 0, "ExchangeAmtLCYToFCY-A", "EUR|"},
        {false, "LATE", day, 1, 1, 0, "ExchangeAmtFCYToLCY-A", "LATE|"},
        {true, "ZEX", day, 1, 1, 0, "ExchangeAmtLCYToFCY-B", "ZEX|"},
        {false, "ZRL", day, 1, 1, 0, "ExchangeAmtFCYToLCY-C", "ZRL|"},
        {false, "NOX", day, 1, 1, 0, "ExchangeAmtFCYToLCY-A", "MISSING|"},
    };
    for (const Case& c : cases) {
        // A label left by the previous case would make the next conversion return 0 at once.
        module->SetStopLabel("");
        double got = c.toForeign ? module->ExchangeAmtLCYToFCY(c.date, c.code, c.amount, c.factor)
                                 : module->ExchangeAmtFCYToLCY(c.date, c.code, c.amount, c.factor);
        EXPECT_NEAR(got, c.expected, 1e-9) << c.code << " " << c.toForeign;
        EXPECT_EQ(module->stopLabel, c.label) << c.code;
        if (*c.pending) {
            EXPECT_EQ(textOf(module->values[1]) + "|", c.pending);
        }
    }
    module->SetStopLabel("");
    module->ExchangeAmtLCYToFCY(day, "ZEX", 1, 1);
    // The second pending value is a date earlier than the one asked for, 1 January against 14
    // December 2026.
    EXPECT_EQ(textOf(module->values[2]), textOf(Variant(ymd(2026, 1, 1))));

    module->SetStopLabel("Pending");
    EXPECT_EQ(module->ExchangeAmtFCYToLCY(day, "EUR", 200, 5), 0);
    module->SetStopLabel("");
    forget();
    // A zero factor makes the conversion divide by zero. The error is logged at level 2 and the
    // caller receives 0, the same amount a stop label or a failed read gives, so 0 alone does not
    // tell these apart.
    EXPECT_EQ(module->ExchangeAmtFCYToLCY(day, "FIX", 260, 0), 0);
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.ExchangeAmtFCYToLCY|Division by zero"));
    gateway->failOperation = "GetRecordCols";
    gateway->failTable = 330;
    gateway->failCode = 4004;
    forget();
    EXPECT_EQ(module->ExchangeAmtLCYToFCY(day, "EUR", 1, 1), 0);
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmarValidate.Validate.ExchangeAmtLCYToFCY|Error 4004 - C/FRONT "
                                      "exception (GetRecordCols, Table 330)"));
}

}  // namespace
}  // namespace quellon::modules::testing
