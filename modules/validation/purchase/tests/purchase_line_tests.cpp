// The rules of purchase lines on the fixture company: the line's defaults,
// type and number, quantities, unit of measure, outstanding amounts,
// discounts and amounts, unit cost, direct unit cost, VAT setup and fixed
// assets; through the Validate command where the form reaches them, directly
// where only other rules do. Nothing but reads reaches the ERP.
#include "modules/support/calendar.h"
#include "modules/validation/purchase/tests/purchase_fixture.h"

namespace quellon::modules::testing {
namespace {

// Checks the purchase rules by running one change or one rule on a line, then comparing the stop
// label, its values and a chosen set of fields written as text, such as 28=15;29=285. change and
// expectChange send a value through the Validate command, where a label means that the lines come
// back as sent. expectRule calls a Validate method on the module itself, so it also shows what a
// rule had written before it stopped. The input comes from header() and line() plus the fields a
// case overrides, and many tests loop over a table of such cases.
class PurchaseLine : public PurchaseFixture {
protected:
    // 39 is the table whose rules the command runs, and row counts from 1.
    // BadInputTakesTheErrorPathAndRestoresTheLines passes row 5 with a single line to reach the
    // range error.
    Variant change(const Variant& head, const Variant& lines, int32_t field, const Variant& value, int32_t row = 1) {
        return validate(39, head, field, value, lines, row);
    }
    // One change through the command: its label and values, and then either
    // the lines as they were sent (a label) or the fields that expected names.
    void expectChange(const Variant& head, const Variant& lines, int32_t field, const Variant& value,
                      const char* expected, const char* label, const char* values) {
        Variant r = change(head, lines, field, value);
        EXPECT_EQ(labelOf(r), label);
        EXPECT_EQ(valuesOf(r), values);
        // A stop label promises the caller untouched lines, so with a label the whole array is
        // compared and expected is not looked at. Without one, just the fields listed in expected
        // are compared; a side effect on another field goes unseen unless it is listed.
        if (*label) {
            EXPECT_TRUE(linesOf(r) == lines) << label;
        } else {
            // named renders the listed fields through the reader it is given, in the order of the
            // list, so a mismatch prints the actual value of each of them and not just the first
            // that differs.
            EXPECT_EQ(named(expected, [&](int32_t f) { return cell(linesOf(r), f); }), expected);
        }
    }
    // One direct call of a rule: its result, label, values and the fields expected names.
    void expectRule(bool (Validate::*rule)(int32_t), const Variant& head, const Variant& lines, bool result,
                    const char* expected, const char* label, const char* values) {
        // forget comes after prepare so that calls() and logged() then hold what the rule itself
        // did. The checks for calls().empty() that follow an expectRule depend on this order.
        prepare(head, lines);
        forget();
        // The rule changes row 1 in place and nothing is rolled back on this path. A case that
        // ends in false can therefore still expect written fields, as with 5602=COMPANY;5601=1
        // when GetFAPostingGroup39 stops under its label C.
        EXPECT_EQ((module.get()->*rule)(1), result) << module->stopLabel;
        EXPECT_EQ(module->stopLabel, label);
        EXPECT_EQ(pendingValues(), values);
        EXPECT_EQ(named(expected, [&](int32_t f) { return lineField(f); }), expected);
    }
};

TEST_F(PurchaseLine, Init39WritesEachFieldsDefault) {
    // The fields start with values other than their defaults, so that one skipped by Init39 would
    // show. Fields 10 and 14 must end empty, 32 and 5404 get the non-zero defaults true and 1, and
    // the others checked go to zero, false or blank text.
    prepare(header(), line({{5, 2}, {6, "1000"}, {10, Date{46023}}, {14, "x"}, {15, 4.0}, {32, false},
                            {88, true}, {101, true}, {5404, 12.0}, {5601, 2}, {5602, "TAX"}}));
    ASSERT_TRUE(module->Init39(1));
    EXPECT_TRUE(lineField(10).isEmpty());
    EXPECT_TRUE(lineField(14).isEmpty());
    EXPECT_EQ(lineField(32), Variant(true));
    EXPECT_EQ(lineField(5404), Variant(1.0));
    EXPECT_EQ(lineField(1), Variant(int16_t{0}));
    EXPECT_EQ(lineField(3), Variant(""));
    EXPECT_EQ(lineField(4), Variant(int16_t{0}));
    EXPECT_EQ(lineField(6), Variant(""));
    EXPECT_EQ(lineField(15), Variant(int16_t{0}));
    EXPECT_EQ(lineField(5601), Variant(int16_t{0}));
    EXPECT_EQ(lineField(5602), Variant(""));
    EXPECT_EQ(lineField(88), Variant(false));
    EXPECT_EQ(lineField(101), Variant(false));

    const Variant before = line({{15, 4.0}});
    prepare(header(), before);
    // The label is set after prepare because prepare starts a run without one: other tests call
    // prepare right after a stopped rule and then expect a blank label.
    module->SetStopLabel("Pending");
    EXPECT_FALSE(module->Init39(1));
    EXPECT_TRUE(module->lines == before);
}

TEST_F(PurchaseLine, HeaderCurrency) {
    struct Case {
        const char* currency;
        bool result;
        const char* label;
        const char* values;
        const char* read;  // the filter of the read of table 4
    };
    // Label A is for a code that has no row, B for ZA, which is refused for another reason. The
    // last case also shows that the filter quotes a code with parentheses, while the label's value
    // carries the bare code.
    const Case cases[] = {
        {"", true, "", "", ""},
        {"EUR", true, "", "", "GetRecordCols 4 [1:EUR]"},
        {"NOPE", false, "GetPurchHeader-A", "NOPE", "GetRecordCols 4 [1:NOPE]"},
        {"ZA", false, "GetPurchHeader-B", "ZA", "GetRecordCols 4 [1:ZA]"},
        {"(X)", false, "GetPurchHeader-A", "(X)", "GetRecordCols 4 [1:'(X)']"},
    };
    for (const Case& c : cases) {
        prepare(header(), line());
        // prepare gets a header in local currency and the code goes into module->rec afterwards.
        // The currency is then read by the GetPurchHeader call under test, after forget, and not
        // already by prepare.
        module->rec = header({{32, c.currency}});
        forget();
        EXPECT_EQ(module->GetPurchHeader(), c.result) << c.currency;
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(pendingValues(), c.values);
        // local currency: the setup's precisions, table 4 not read
        const auto made = calls();
        // The first recorded call is the one compared. A case with a blank filter stands for local
        // currency and expects the read of table 98 in its place.
        EXPECT_EQ(made.empty() ? "" : made.front(), *c.read ? c.read : "GetRecordCols 98") << c.currency;
    }
    prepare(header(), line());
    // GetPurchHeader is not called here: prepare alone must leave the local precisions in the
    // buffer of table 4, though that table is not read for them. Field 13 holds 0.01 and field 14
    // holds 0.0001.
    EXPECT_EQ(textOf(module->bufferValue(4, 13)) + ";" + textOf(module->bufferValue(4, 14)), "0.01;0.0001");
}

// A field 5495 other than 0 stops both Modify39 and Validate39_10, each under its own label but
// with the same values, the document and line number. With 0 both pass.
TEST_F(PurchaseLine, ModifyAndField10RefuseABoundLine) {
    for (auto rule : {&Validate::Modify39, &Validate::Validate39_10}) {
        // The label is kept in a std::string for the whole pass, because expectRule receives a
        // pointer into it through c_str(); a temporary would leave that pointer dangling.
        const std::string label = rule == &Validate::Modify39 ? "Modify39-A" : "Validate39_10-A";
        expectRule(rule, header(), line({{5495, 0}}), true, "", "", "");
        expectRule(rule, header(), line({{5495, 2.0}}), false, "", label.c_str(), "PO1|10000");
    }
    // the fields the header pushes into its lines accept anything
    for (auto rule : {&Validate::Validate39_11, &Validate::Validate39_12, &Validate::Validate39_40,
                      &Validate::Validate39_41, &Validate::Validate39_78, &Validate::Validate39_79,
                      &Validate::Validate39_81, &Validate::Validate39_82, &Validate::Validate39_83})
        expectRule(rule, header(), line({{11, "anything"}}), true, "11=anything", "", "");
    // and the command stores an edit of one of them without a rule
    expectChange(header(), line({{5, 1}, {15, 2.0}}), 40, "DEPT", "40=DEPT;15=2", "", "");
}

TEST_F(PurchaseLine, TypeChangeKeepsTheLinkAndIsBlockedByReceivedLines) {
    // Going from type 1 to type 2 keeps the line's key in fields 1, 3 and 4 and also field 101.
    // The number, description, quantity, amount and the fixed-asset fields are filled here so that
    // their reset to blank, zero or false can be seen.
    const Variant before = line({{5, 1}, {6, "7100"}, {11, "Purchases"}, {15, 4.0}, {29, 100.0}, {101, true},
                                 {5602, "COMPANY"}, {5613, true}});
    Variant r = change(header(), before, 5, 2);
    EXPECT_EQ(labelOf(r), "");
    EXPECT_EQ(named("1=1;3=PO1;4=10000;5=2;101=True;6=;11=;15=0;29=0;5602=;5613=False;5601=0",
                    [&](int32_t f) { return cell(linesOf(r), f); }),
              "1=1;3=PO1;4=10000;5=2;101=True;6=;11=;15=0;29=0;5602=;5613=False;5601=0");
    // a fixed-asset line without a number gets its posting type and no lookup
    r = change(header(), before, 5, 4);
    EXPECT_EQ(labelOf(r), "");
    EXPECT_EQ(textOf(cell(linesOf(r), 5601)), "1");

    struct Case {
        Fields blockers;
        const char* label;
        const char* values;
    };
    // The order of the tests matters to the user, who sees one label: with both 58 and 73 set the
    // answer is A, although 73 alone gives E. Label E carries no values, while A to D name the
    // document and the line. An empty field 63 does not block, a filled one does.
    const Case cases[] = {
        {{{58, 1.0}, {73, true}}, "Validate39_5-A", "PO1|10000"},  // the first test wins
        {{{60, 3.0}}, "Validate39_5-B", "PO1|10000"},
        {{{5495, 3.0}}, "Validate39_5-C", "PO1|10000"},
        {{{63, "R-1"}}, "Validate39_5-D", "PO1|10000"},
        {{{73, true}}, "Validate39_5-E", ""},
        {{{63, Variant()}}, "", ""},
    };
    // The expected text 5=2 counts for the last case alone, since expectChange ignores it when a
    // label is due and compares the whole line with what was sent.
    for (const Case& c : cases)
        expectChange(header(), line(with({{5, 1}, {6, "7100"}, {15, 4.0}}, c.blockers)), 5, 2, "5=2", c.label,
                     c.values);
}

TEST_F(PurchaseLine, ItemNumberCostsDiscountsAndAmountsTheLine) {
    // The quantity is already on the line when the number is set, so the rule of field 6 has to
    // carry the change through price, discount, VAT and amounts by itself, with no later quantity
    // change to complete them.
    Variant r = change(header(), line({{5, 2}, {15, 10.0}}), 6, "1000");
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    // Traced: 10 at a direct unit cost of 30 is 300. Field 26 brings 5 %, so the discount in 28 is
    // 15 and the amount in 29 is 285; with 25 % VAT field 30 is 356.25. The unit cost is 285 / 10
    // = 28.5, the same in fields 100 and 23 because the document is in local currency.
    const char* expected =
        "15=10;5415=10;16=10;18=10;17=10;26=5;27=5;28=15;69=0;29=285;99=285;30=356.25;57=356.25;92=356.25;59=0;"
        "93=0;22=30;70=V1-PCS;100=28.5;23=28.5;25=25;77=0;13=Piece;5404=1;34=2;35=1.5;37=0.25;8=RESALE;"
        "11=Bicycle;12=Road;31=100;36=3;54=0;75=RETAIL;90=VAT25;87=TG;96=0;2=V1;89=DOM;32=True;5407=PCS";
    EXPECT_EQ(named(expected, [&](int32_t f) { return cell(linesOf(r), f); }), expected);
    // a quantity of 30 reaches the discount row of 30
    r = change(header(), line({{5, 2}, {15, 30.0}}), 6, "1000");
    // 30 at 30 is 900; 8 % of that is 72, which leaves 828.
    EXPECT_EQ(named("26=8;27=8;28=72;29=828", [&](int32_t f) { return cell(linesOf(r), f); }),
              "26=8;27=8;28=72;29=828");
}

TEST_F(PurchaseLine, NumbersOfEachTypeAndTheirLabels) {
    struct Case {
        int type;
        const char* number;
        Fields head, extra;
        const char* label;
        const char* values;
        const char* expected;  // fields of the line after a True
    };
    // The letter tells the reasons for a refusal apart, and a label can also come from a rule
    // further down the chain, as for FA7 from GetFAPostingGroup39. Account 7200 stops or passes by
    // field 101 alone. Type 0 takes the quantity from 5 to 0, while types 1, 4 and 5 keep it.
    const Case cases[] = {
        {0, "MEMO", {}, {{15, 5.0}}, "", "", "11=Memo text;15=0;2=V1"},
        {0, "NONE", {}, {}, "Validate39_6-F", "NONE", ""},
        {1, "7100", {}, {{15, 5.0}}, "", "", "11=Purchases, direct;32=False;75=GEN;90=VAT25;87=TG;15=5;25=25"},
        {1, "7200", {}, {}, "Validate39_6-J", "7200", ""},
        {1, "7200", {}, {{101, true}}, "", "", "11=Purchases, indirect;101=True"},
        {1, "7000", {}, {}, "Validate39_6-H", "7000", ""},
        {1, "7300", {}, {}, "Validate39_6-I", "7300", ""},
        {1, "NOPE", {}, {}, "Validate39_6-G", "NOPE", ""},
        {2, "(Y)", {}, {}, "Validate39_6-K", "'(Y)'", ""},
        {2, "BLK", {}, {}, "Validate39_6-L", "BLK", ""},
        {2, "NOINV", {}, {}, "Validate39_6-M", "NOINV", ""},
        {2, "NOGEN", {}, {}, "Validate39_6-N", "NOGEN", ""},
        {2, "1000", {{41, "CZ"}}, {}, "", "", "11=Kolo;12=Silnicni"},
        // a translation of a variant is not the item's
        {2, "1000", {{41, "DE"}}, {}, "", "", "11=Bicycle;12=Road"},
        // prices including VAT: 125 at 25 % is 100; a VAT setup of type 1 counts as 0 %
        {2, "VATI", {}, {}, "", "", "31=100;96=2;22=60;70=VATI"},
        {2, "VAT10", {}, {}, "", "", "31=110;96=0"},
        // no VAT setup for the item's groups: as 0 %
        {2, "NOSET", {}, {}, "", "", "31=30;90=NOVAT;25=0"},
        // a price under sales tax cannot be worked out: the label without values
        {2, "TAX3", {}, {}, "Validate39_6-A", "", ""},
        {3, "ANY", {}, {}, "Validate39_6-P", "", ""},
        {4, "FA1", {}, {{15, 5.0}},
         "", "", "11=Truck;32=False;8=CAR;75=FAGEN;90=VAT10;77=1;25=0;5602=COMPANY;5601=1;15=5"},
        {4, "FA2", {}, {}, "Validate39_6-R", "FA2", ""},
        {4, "FA3", {}, {}, "Validate39_6-S", "FA3", ""},
        {4, "FAX", {}, {}, "Validate39_6-Q", "FAX", ""},
        {4, "FA7", {}, {}, "GetFAPostingGroup39-I", "2210", ""},
        {5, "ANY", {}, {{15, 5.0}}, "", "", "15=5;2=V1;90=;25=0;77=0;22=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Field 90 starts as VAT25 so that a rule which clears or replaces it shows: type 5 ends
        // with a blank there, item NOSET with NOVAT.
        Fields f = {{5, c.type}, {90, "VAT25"}};
        f.insert(c.extra.begin(), c.extra.end());
        // These cases go through the command, so those with a label have no fields to expect. The
        // check after the loop calls Validate39_6 directly, since it wants the fields that were
        // already set when the rule stopped: 100 / 1.25 = 80 in field 31.
        expectChange(header(c.head), line(f), 6, c.number, c.expected, c.label, c.values);
    }
    // full VAT of 25 % on the price: 100 becomes 80, and full VAT on an item line then stops
    expectRule(&Validate::Validate39_6, header(), line({{5, 2}, {6, "FULL25"}}), false, "31=80;77=2;25=25",
               "Validate39_90-A", "PO1|10000");
    // a blank number: the guards still hold, else the line stays as it was
    expectChange(header(), line({{5, 2}, {6, "1000"}, {58, 1.0}}), 6, "", "", "Validate39_6-A", "PO1|10000");
    expectChange(header(), line({{5, 2}, {6, "1000"}, {11, "Bicycle"}, {15, 3.0}}), 6, "", "11=Bicycle;15=3", "",
                 "");
}

TEST_F(PurchaseLine, Quantities) {
    struct Case {
        Fields line;
        double quantity;
        const char* expected;
        const char* label;
        const char* values;
    };
    // A type 1 line gets no quantity discount from the vendor, so field 26 stays 0 and this table
    // tests the quantities alone. The discount is tested below on an item line.
    const Fields account = {{5, 1}, {6, "7100"}};
    // Field 5404 turns the quantity into base units: 12 x 1.5 = 18, and 12 x 0.333333 = 3.999996
    // rounds to 4. A quantity may not fall below what fields 60 and 5460 hold, nor have the other
    // sign: 4 against 5 and -4 against 2 both give C, and 5 against 5 passes C but stops at D, as
    // its base of 5 is under 6. With 3 of 3 received and 1 invoiced, fields 17 and 58 become 3 - 1
    // = 2. Against 2 in field 5495, 1 and 5 stop under different labels.
    const Case cases[] = {
        {{{5404, 1.5}}, 12, "5415=18;16=12;5416=18;18=12;5418=18;17=12;5417=18;26=0", "", ""},
        {{{5404, 0.333333}}, 12, "5415=4", "", ""},
        {{{60, 5.0}}, 4, "", "Validate39_15-C", "PO1|10000"},
        {{{60, 2.0}}, -4, "", "Validate39_15-C", "PO1|10000"},
        {{{60, 5.0}, {5460, 6.0}}, 5, "", "Validate39_15-D", "PO1|10000"},
        // all received: nothing left to receive, the rest to invoice
        {{{60, 3.0}, {61, 1.0}, {5460, 3.0}, {5461, 1.0}}, 3, "16=0;18=0;17=2;58=2;5458=2", "", ""},
        {{{73, true}}, 2, "", "Validate39_15-A", ""},
        {{{5404, 0}}, 2, "", "Validate39_15-B", "PO1|10000"},
        {{{5495, 2.0}}, 1, "", "Validate39_15-E", "PO1|10000"},
        {{{5495, 2.0}}, 5, "", "Validate39_15-F", "PO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        expectChange(header(), line(with(account, c.line)), 15, c.quantity, c.expected, c.label, c.values);
    }
    // the vendor's quantity discount: the last row up to the absolute base quantity
    const struct {
        const char* vendor;
        double quantity;
        const char* discount;
    } discounts[] = {{"V1", 30, "8"}, {"V1", -30, "8"}, {"V1", 29, "5"}, {"V1", 4, "0"}, {"V9", 30, "0"}};
    // A quantity of 30 just reaches the 8 % row, 29 stays on 5 % and 4 is below the first row. The
    // sign plays no part, so -30 earns 8 % too. Vendor V9 has no rows and gets 0, but the read
    // must still be made.
    for (const auto& d : discounts) {
        forget();
        Variant r = change(header(), line({{5, 2}, {6, "1000"}, {2, d.vendor}, {22, 10.0}}), 15, d.quantity);
        EXPECT_EQ(labelOf(r), "");
        EXPECT_EQ(textOf(cell(linesOf(r), 26)), d.discount) << d.vendor << " " << d.quantity;
        // The upper limit in the filter is the absolute quantity, so -30 also has to read 3:0..30.
        // The cast to int drops decimals and so needs whole quantities in the table above.
        const std::string upTo = "[3:0.." + std::to_string(static_cast<int>(std::abs(d.quantity))) + "]";
        bool read = false;
        // The space after 100 keeps longer table numbers that begin with 100 out of the match. If
        // table 100 is read more than once, the last read decides; with no read at all the flag
        // stays false and the check fails.
        for (const std::string& c : calls())
            if (c.starts_with("GetRecordCols 100 ")) read = c.ends_with(upTo);
        EXPECT_TRUE(read) << upTo;
    }
}

TEST_F(PurchaseLine, QuantitiesToInvoiceAndReceive) {
    // The open line has 10 ordered, 2 received and none invoiced, with a factor of 2. That leaves
    // 8 to receive and 10 to invoice, or 16 and 20 in base units, and these limits are the values
    // that labels B and C report.
    const Fields open = {{5, 1}, {15, 10.0}, {5415, 20.0}, {16, 8.0}, {5416, 16.0}, {18, 8.0}, {5418, 16.0},
                         {60, 2.0}, {5460, 4.0}, {61, 0}, {5404, 2.0}};
    struct Case {
        int32_t field;
        double value;
        Fields changes;
        const char* expected;
        const char* label;
        const char* values;
    };
    // A new field 18 also sets field 17 to everything received but not yet invoiced: 5 + 2 - 0 =
    // 7, in base units 14. Each limit is tested in the line's unit and then in base units: 7 to
    // invoice is within 10, but with a factor of 3 it makes 21, over 20, and gives C. In the same
    // way 5 to receive with a factor of 4 makes 20, over 16. A negative value gets the same label
    // as one that is too large.
    const Case cases[] = {
        {17, 10, {}, "17=10;5417=20", "", ""},  // the most: taken from the quantities
        {17, 4, {}, "17=4;5417=8", "", ""},
        {17, 11, {}, "", "Validate39_17-B", "10"},
        {17, -1, {}, "", "Validate39_17-B", "10"},
        {17, 7, {{5404, 3.0}}, "", "Validate39_17-C", "20"},
        {17, 4, {{5404, 0}}, "", "Validate39_17-A", "PO1|10000"},
        {18, 8, {}, "18=8;5418=16;17=10;5417=20", "", ""},  // what is left: taken from the outstanding quantity
        {18, 5, {}, "18=5;5418=10;17=7;5417=14", "", ""},
        {18, 9, {}, "", "Validate39_18-B", "8"},
        {18, 5, {{5404, 4.0}}, "", "Validate39_18-C", "16"},
        {18, 5, {{5404, 0}}, "", "Validate39_18-A", "PO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + "=" + std::to_string(c.value));
        expectChange(header(), line(with(open, c.changes)), c.field, c.value, c.expected, c.label, c.values);
    }
}

// Validate39_5407 carries a new unit into factor, price, discount and amounts, and Validate39_5495
// converts a base quantity back into the line's unit. In the last call field 23 holds the local
// cost of 480 and field 100 the same cost in the document's currency, 480 x 1.5 = 720.
TEST_F(PurchaseLine, UnitOfMeasureScalesTheItemLine) {
    const Fields item = {{5, 2}, {6, "1000"}, {15, 2.0}, {25, 25.0}};
    struct Case {
        Fields head, changes;
        const char* unit;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    // For BOX the factor is 12, so 2 boxes are 24 base units. It is the 24 that earns 5 %; a
    // quantity of 4 earns nothing in the Quantities test. The amounts follow: 2 x 300 = 600, less
    // 30 is 570, with 25 % VAT 712.5, and the unit cost is 570 / 2 = 285. The price of 300 belongs
    // to the box's own row and is not 12 x 30. An account line takes the unit's description but
    // keeps a factor of 1.
    const Case cases[] = {
        {{}, {}, "BOX", true,
         "13=Box;5404=12;34=24;35=18;37=3;22=300;70=V1-BOX;5415=24;26=5;28=30;100=285;23=285;29=570;30=712.5;95=0", "",
         ""},
        {{{41, "CZ"}}, {}, "BOX", true, "13=Krabice", "", ""},
        {{{41, "DE"}}, {}, "BOX", true, "13=Box", "", ""},
        {{}, {}, "PCS", true, "13=Piece;5404=1;23=30;22=30", "", ""},
        {{}, {}, "", true, "13=;5404=1;22=30", "", ""},
        {{}, {{5, 1}, {6, "7100"}}, "BOX", true, "13=Box;5404=1;5415=2", "", ""},
        {{}, {}, "NOPE", false, "", "Validate39_5407-E", "NOPE"},
        {{}, {}, "(Q)", false, "", "Validate39_5407-E", "'(Q)'"},
        // a unit the item lacks, or one that converts by 0
        {{}, {}, "(X)", false, "5404=0;34=0", "GetQtyPerUnitOfMeasure-A", "(X)"},
        {{}, {}, "ZERO", false, "5404=0", "GetQtyPerUnitOfMeasure-B", "ZERO"},
        {{}, {{60, 1.0}, {73, true}}, "BOX", false, "13=", "Validate39_5407-A", "PO1|10000"},
        {{}, {{5460, 1.0}}, "BOX", false, "", "Validate39_5407-B", "PO1|10000"},
        {{}, {{58, 1.0}}, "BOX", false, "", "Validate39_5407-C", "PO1|10000"},
        {{}, {{73, true}}, "BOX", false, "", "Validate39_5407-D", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // The rule reads the unit from the line, so 5407 is put there before the call, over the
        // case's other changes. Calling it directly shows what a stopped rule leaves behind: for
        // unit (X) the factor and field 34 are already 0.
        expectRule(&Validate::Validate39_5407, header(c.head), line(with(with(item, c.changes), {{5407, c.unit}})),
                   c.result, c.expected, c.label, c.values);
    }
    // field 95: field 5495 in the line's unit
    expectRule(&Validate::Validate39_5495, header(), line({{5495, 6.0}, {5404, 12.0}}), true, "95=0.5", "", "");
    // 1 / 3 is kept to five decimals.
    expectRule(&Validate::Validate39_5495, header(), line({{5495, 1.0}, {5404, 3.0}}), true, "95=0.33333", "", "");
    // A factor of 0 cannot divide, so the quantity goes into field 95 as it is.
    expectRule(&Validate::Validate39_5495, header(), line({{5495, 6.0}, {5404, 0}}), true, "95=6", "", "");
    // the unit cost per unit: the item's cost times the factor, in the document's currency
    expectRule(&Validate::UpdateUOMQtyPerStockQty39, header({{32, "USD"}, {33, 1.5}}),
               line({{5, 2}, {6, "1000"}, {5404, 12.0}, {91, "USD"}, {5407, "BOX"}}), true, "23=480;100=720", "", "");
}

// Validate39_5601 clears the fixed-asset fields on other line types and on type 4 leads into the
// lookup of GetFAPostingGroup39, which the table then tests directly. The lookup fills the book
// and posting type where they are missing and sets fields 8, 75 and 90.
TEST_F(PurchaseLine, FixedAssetFieldsAndPostingGroup) {
    // another type clears the fixed-asset fields and keeps the posting type
    expectRule(&Validate::Validate39_5601, header(),
               line({{5, 2}, {5600, Date{46023}}, {5601, 2}, {5602, "TAX"}, {5603, 5.0}, {5605, true}, {5606, true},
                     {5609, "M"}, {5610, "I"}, {5611, "B"}, {5612, "D"}, {5613, true}}),
               true, "5600=;5601=2;5602=;5603=0;5605=False;5606=False;5609=;5610=;5611=;5612=;5613=False", "", "");
    // An empty list here means that the rule made no read for a line of another type, since
    // expectRule has already dropped those of prepare.
    EXPECT_TRUE(calls().empty());
    // A filled field 45 stops a fixed-asset line; the same asset passes in the next call, which
    // lacks it.
    expectRule(&Validate::Validate39_5601, header(), line({{5, 4}, {6, "FA1"}, {45, "JOB"}}), false, "",
               "Validate39_5601-A", "PO1|10000");
    expectRule(&Validate::Validate39_5601, header(), line({{5, 4}, {6, "FA1"}, {5601, 0}}), true,
               "5601=1;5602=COMPANY;8=CAR;75=FAGEN;90=VAT10", "", "");

    struct Case {
        const char* asset;
        Fields changes;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    // Field 5601 decides which account supplies the groups: with 1, FA1 gets FAGEN and VAT10, with
    // 2 it gets GEN and VAT25. Each has its own pair of labels, E and F for 1, G and H for 2. A
    // blank book code is filled with the default; if the asset has no such book, the rule blanks
    // the code and still returns true. A code entered on the line that cannot be found is a stop,
    // label B. FA5 shows that the default book and type are already written when C is raised.
    const Case cases[] = {
        {"FA1", {{5602, "TAX"}, {5601, 0}}, true, "5601=1;8=CAR;75=FAGEN;90=VAT10;77=1;25=0", "", ""},
        {"FA1", {{5601, 2}}, true, "5602=COMPANY;8=CAR;75=GEN;90=VAT25;77=0;25=25", "", ""},
        // no book of the default code: the code goes back to blank and nothing else happens
        {"FA4", {}, true, "5602=;5601=;8=", "", ""},
        {"FA1", {{5602, "NOBOOK"}}, false, "", "GetFAPostingGroup39-B", "FA1|NOBOOK"},
        {"FA5", {}, false, "5602=COMPANY;5601=1", "GetFAPostingGroup39-C", "FA5|COMPANY"},
        {"FA6", {}, false, "", "GetFAPostingGroup39-D", "GHOST"},
        {"FA10", {{5601, 1}}, false, "", "GetFAPostingGroup39-E", "EMPTY"},
        {"FA11", {{5601, 1}}, false, "", "GetFAPostingGroup39-F", "9999"},
        {"FA10", {{5601, 2}}, false, "", "GetFAPostingGroup39-G", "EMPTY"},
        {"FA11", {{5601, 2}}, false, "", "GetFAPostingGroup39-H", "9998"},
        {"FA7", {}, false, "8=", "GetFAPostingGroup39-I", "2210"},
        {"FA8", {}, false, "", "GetFAPostingGroup39-J", "2220"},
        {"FA9", {}, false, "", "GetFAPostingGroup39-K", "2230"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        expectRule(&Validate::GetFAPostingGroup39, header(), line(with({{5, 4}, {6, c.asset}}, c.changes)), c.result,
                   c.expected, c.label, c.values);
    }
    // a default book code that is blank: the book is still looked for, and nothing else happens
    setField(5603, 4, "");
    expectRule(&Validate::GetFAPostingGroup39, header(), line({{5, 4}, {6, "FA1"}}), true, "5602=;5601=;8=", "", "");
    EXPECT_EQ(calls().size(), 2u);
    // The default code goes back into the setup, so that the remaining checks run on the same data
    // as those before.
    setField(5603, 4, "COMPANY");
    // not a fixed asset, or no number: nothing is read
    forget();
    expectRule(&Validate::GetFAPostingGroup39, header(), line({{5, 2}, {6, "1000"}}), true, "5602=", "", "");
    expectRule(&Validate::GetFAPostingGroup39, header(), line({{5, 4}, {6, ""}}), true, "5602=", "", "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(PurchaseLine, OutstandingAmounts) {
    // Fields 57 and 59 are shares of field 30 by quantity: 100 x 4 / 10 = 40 from field 16 and 100
    // x 6 / 10 = 60 from field 58. Fields 92 and 93 are the same amounts in local currency.
    const Fields open = {{5, 1}, {15, 10.0}, {16, 4.0}, {58, 6.0}, {30, 100.0}};
    struct Case {
        Fields head, changes;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    // 100.005 x 3 / 10 = 30.0015 is rounded to 30. In EUR 40 and 60 become 20 and 30 although
    // field 33 holds 3, so the conversion goes by the exchange rate and not by the header's
    // factor. With a quantity of 0 there is nothing to divide by, and the old 5 in fields 57 and
    // 92 must be replaced by 0 and not left standing.
    const Case cases[] = {
        {{}, {}, true, "57=40;59=60;92=40;93=60", "", ""},
        {{}, {{30, 100.005}, {16, 3.0}, {58, 0}}, true, "57=30;92=30;59=0;93=0", "", ""},
        // in EUR: 2 EUR are one local unit, whatever the factor
        {{{32, "EUR"}, {33, 3.0}}, {{91, "EUR"}}, true, "57=40;59=60;92=20;93=30", "", ""},
        // no exchange rate: the conversion's label stays, field 92 is 0 and the next rule stops
        {{{32, "NOR"}, {33, 1.0}}, {{91, "NOR"}}, false, "57=40;92=0;59=60", "ExchangeAmtFCYToLCY-A", "NOR"},
        {{}, {{15, 0}, {57, 5.0}, {92, 5.0}}, true, "57=0;92=0;59=0;93=0", "", ""},
    };
    for (const Case& c : cases)
        expectRule(&Validate::InitOutstandingAmount39, header(c.head), line(with(open, c.changes)), c.result,
                   c.expected, c.label, c.values);
    // a quantity of 0 reads nothing, not even the header's currency
    prepare(header(), line({{15, 0}}));
    // NOPE would stop GetPurchHeader with a label, so a result of true and an empty call list
    // prove that the rule ended before it came to the currency. It is set after prepare, which
    // would otherwise meet the unknown code itself.
    module->rec = header({{32, "NOPE"}});
    forget();
    EXPECT_TRUE(module->InitOutstandingAmount39(1));
    EXPECT_TRUE(calls().empty());
    // the local precision of the setup, 0.01 when it holds 0
    setField(98, 73, 0.0);
    // With 0 in the setup the amount is still rounded to 0.01: 33.3367 becomes 33.34.
    expectRule(&Validate::Validate39_57, header(), line({{57, 33.3367}}), true, "92=33.34", "", "");
    setField(98, 73, 0.1);
    // A precision other than 0 is taken as it stands: with 0.1 the same 33.3367 becomes 33.3.
    expectRule(&Validate::Validate39_59, header(), line({{59, 33.3367}}), true, "93=33.3", "", "");
    setField(98, 73, 0.01);
    // the date of the conversions
    prepare(header({{1, 0}, {20, Date{40000}}}), line());
    // With field 1 at 0 the date in field 20 is passed over and today counts. On the default kind
    // of header field 20 is used, and today stands in when it is empty.
    EXPECT_EQ(module->GetDate39(), today());
    prepare(header({{20, Variant()}}), line());
    EXPECT_EQ(module->GetDate39(), today());
    prepare(header({{20, Date{40000}}}), line());
    EXPECT_EQ(module->GetDate39(), Date{40000});
}

// Field 77 decides how fields 29, 30 and 99 depend on each other. With 0 the rate in field 25
// applies. With 2 field 29 has to be 0 and the whole amount sits in 30. With 3 the rate comes from
// the tax area, 5 % for A5, but under use tax 30 equals 29 and field 25 is kept. With 4 just field
// 29 and the discount change, while 99 and 30 keep their 7 and 8.
TEST_F(PurchaseLine, DiscountsAndAmounts) {
    struct Case {
        const char* name;
        Fields head, line;
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
        const char* values;
    };
    const Fields account = {{5, 1}, {6, "7100"}, {77, 0}, {25, 25.0}};
    // Traced: 2 at 60 is 120, so an amount of 100 means a discount of 20, or 20 / 120 = 16.66667
    // %. A 2 in header field 119 takes 2 % off the VAT base: 99 is 98, the VAT 24.5 and field 30
    // is 124.5. From field 30 the way is reversed, 125 / 1.25 = 100. In the first case 10 x 12.5 =
    // 125 less 10 % is 112.5, and 20 % VAT makes it 135.
    const Case cases[] = {
        {"discount %", {}, {{15, 10.0}, {16, 10.0}, {22, 12.5}, {25, 20.0}}, 27, 10.0,
         "28=12.5;69=0;29=112.5;99=112.5;30=135;100=11.25;23=11.25;57=135;92=135", "", ""},
        {"discount from field 26", {}, {{15, 10.0}, {22, 12.5}, {25, 20.0}, {26, 10.0}}, 22, 12.5,
         "27=;28=0;29=125", "", ""},
        {"amount", {{119, 2.0}}, {{15, 2.0}, {22, 60.0}}, 29, 100.0,
         "29=100;99=98;30=124.5;69=0;28=20;27=16.66667", "", ""},
        {"amount rounded", {}, {{15, 2.0}, {22, 60.0}}, 29, 100.004, "29=100;28=20", "", ""},
        {"amount incl. VAT", {}, {{15, 2.0}, {22, 60.0}}, 30, 125.0, "29=100;99=100;69=0;28=20;27=16.66667", "", ""},
        {"full VAT amount 0", {}, {{77, 2}, {15, 2.0}, {22, 60.0}}, 29, 0, "29=0;28=120;27=100", "", ""},
        {"full VAT amount", {}, {{77, 2}, {15, 2.0}, {22, 60.0}}, 29, 5.0, "", "Validate39_29-D", "PO1|10000"},
        {"full VAT incl.", {}, {{77, 2}, {15, 2.0}, {22, 60.0}, {29, 9.0}, {99, 9.0}}, 30, 50.004,
         "29=0;99=0;30=50;28=120;27=100", "", ""},
        {"sales tax", {}, {{77, 3}, {15, 2.0}, {22, 60.0}, {85, "A5"}, {86, true}, {87, "TG"}}, 29, 100.0,
         "99=100;30=105;25=5;28=20", "", ""},
        {"sales tax without area", {}, {{77, 3}, {15, 2.0}, {22, 60.0}}, 29, 100.0, "99=100;30=100;25=0", "", ""},
        {"sales tax on nothing", {}, {{77, 3}, {15, 2.0}, {22, 60.0}, {85, "A5"}, {86, true}, {87, "TG"}}, 29, 0,
         "99=0;30=0;25=0;28=120;27=100", "", ""},
        {"use tax", {}, {{77, 3}, {15, 2.0}, {22, 60.0}, {85, "A5"}, {86, true}, {88, true}}, 29, 100.0,
         "99=100;30=100;25=25", "", ""},
        {"sales tax backwards", {}, {{77, 3}, {15, 2.0}, {22, 60.0}, {85, "A5"}, {86, true}, {87, "TG"}}, 30, 105.0,
         "29=100;99=100;25=5;28=20", "", ""},
        {"use tax backwards", {}, {{77, 3}, {15, 2.0}, {22, 60.0}, {88, true}}, 30, 105.0, "29=105;99=105;28=15",
         "", ""},
        {"sales tax, VAT base reduced", {{119, 5.0}}, {{77, 3}, {15, 2.0}, {22, 60.0}}, 29, 100.0, "",
         "Validate39_29-E", "PO1"},
        {"sales tax incl., VAT base reduced", {{119, 5.0}}, {{77, 3}, {15, 2.0}, {22, 60.0}}, 30, 100.0, "",
         "Validate39_30-D", "PO1"},
        {"sales tax discount, VAT base reduced", {{119, 5.0}}, {{77, 3}, {15, 2.0}, {22, 60.0}}, 27, 5.0, "",
         "UpdateAmounts39-B", "PO1"},
        {"other calculation", {}, {{77, 4}, {15, 2.0}, {22, 60.0}, {99, 7.0}, {30, 8.0}}, 29, 50.0,
         "29=50;99=7;30=8;25=25;28=70", "", ""},
        {"no type", {}, {{5, 0}, {15, 2.0}, {22, 60.0}}, 29, 50.0, "", "Validate39_29-A", "PO1|10000"},
        {"no quantity", {}, {{15, 0}, {22, 60.0}}, 29, 50.0, "", "Validate39_29-B", "PO1|10000"},
        {"no cost", {}, {{15, 2.0}, {22, 0}}, 30, 50.0, "", "Validate39_30-C", "PO1|10000"},
        {"no type incl.", {}, {{5, 0}, {15, 2.0}, {22, 60.0}}, 30, 50.0, "", "Validate39_30-A", "PO1|10000"},
        {"no quantity incl.", {}, {{15, 0}, {22, 60.0}}, 30, 50.0, "", "Validate39_30-B", "PO1|10000"},
        {"no cost amount", {}, {{15, 2.0}, {22, 0}}, 29, 50.0, "", "Validate39_29-C", "PO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label shows which rule of the chain stopped and not which field was changed: a
        // discount in field 27 on a sales tax line with a reduced VAT base stops in
        // UpdateAmounts39. Those stops name the document alone, since the cause lies in the
        // header.
        expectChange(header(c.head), line(with(account, c.line)), c.field, c.value, c.expected, c.label, c.values);
    }
    // the amount is the plain difference, not rounded
    expectRule(&Validate::UpdateAmounts39, header(), line(with(account, {{15, 1.0}, {22, 100.0}, {28, 0.333}})),
               true, "29=99.667", "", "");
    // a line without a type: the header first, then the label
    forget();
    expectRule(&Validate::UpdateAmounts39, header(), line({{5, 0}, {15, 1.0}}), false, "", "UpdateAmounts39-A",
               "PO1|10000");
}

TEST_F(PurchaseLine, UnitCost) {
    // The common line: 4 x 50 less a discount of 20 is 180, or 45 each, and the 10 % in field 54
    // makes 49.5.
    const Fields costed = {{5, 1}, {6, "7100"}, {15, 4.0}, {22, 50.0}, {28, 20.0}, {69, 0}, {54, 10.0}};
    struct Case {
        const char* name;
        Fields head, changes;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    // Field 100 is the cost in the document's currency, field 23 the local one. With no quantity
    // to divide by, the discount is left out: 50 x 1.1 = 55. An invoice discount of 4 gives (180 -
    // 4) / 4 x 1.1 = 48.4. A factor of 0 stops after field 100 is written and before 23; the sales
    // line link stops after both. The rounded case shows four decimals in field 100 and five in
    // field 23.
    const Case cases[] = {
        {"local", {}, {}, true, "100=49.5;23=49.5;54=10", "", ""},
        {"no quantity", {}, {{15, 0}}, true, "100=55;23=55", "", ""},
        {"invoice discount", {}, {{69, 4.0}}, true, "100=48.4;23=48.4", "", ""},
        {"in EUR", {{32, "EUR"}, {33, 2.0}}, {{91, "EUR"}}, true, "100=49.5;23=24.75", "", ""},
        {"factor 0", {{32, "EUR"}, {33, 0.0}}, {{91, "EUR"}}, false, "100=49.5;23=", "UpdateUnitCost39-A", "PO1"},
        {"no unit precision", {{32, "ZU"}, {33, 1.0}}, {{91, "ZU"}}, false, "23=24.75", "UpdateUnitCost39-B", "ZU"},
        // costing method 4: the item's cost per unit, in local currency whatever the document's
        {"standard cost", {{32, "EUR"}, {33, 2.0}}, {{5, 2}, {6, "STD"}, {5404, 12.0}, {91, "EUR"}}, true,
         "23=18;54=0;100=49.5", "", ""},
        {"average cost", {}, {{5, 2}, {6, "1000"}, {5404, 12.0}}, true, "23=49.5;54=10", "", ""},
        {"rounded", {}, {{22, 10.123456}, {28, 0}, {54, 0}}, true, "100=10.1235;23=10.12346", "", ""},
        {"linked to a sales line", {}, {{72, 10000}}, false, "100=49.5;23=49.5", "UpdateSalesCost39-A",
         "PO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRule(&Validate::UpdateUnitCost39, header(c.head), line(with(costed, c.changes)), c.result, c.expected,
                   c.label, c.values);
    }
}

// UpdateDirectUnitCost39 looks for a price row by vendor, unit and date and otherwise falls back
// on the item's last direct cost, 45 in local currency. Field 22 gets the price in the document's
// currency and field 70 the item number to go with it.
TEST_F(PurchaseLine, DirectUnitCostFromThePriceRows) {
    struct Case {
        const char* name;
        Fields head, changes;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    // An empty Variant, used to overwrite the header's date in field 19 with no value at all.
    const Variant none;
    // The conversions can be followed in the numbers: a EUR price of 70.1234 is 35.0617 locally,
    // the local 30 at a factor of 1.5 is 45 in USD, and the fallback of 45 at a factor of 2 is 90
    // in EUR. Without a matching row field 70 is V-1000 for the item's own vendor and the plain
    // number 1000 for others. In the case without an exchange rate the rule returns true with a
    // label set, so callers cannot go by the result alone.
    const Case cases[] = {
        {"local price, local document", {}, {}, true, "22=30;70=V1-PCS", "", ""},
        {"EUR price, local document", {}, {{2, "V3"}}, true, "22=35.0617;70=V3-EUR", "", ""},
        {"USD price at its rate, local document", {}, {{2, "V2"}}, true, "22=25.0028;70=V2-USD", "", ""},
        {"EUR price, EUR document", {{32, "EUR"}, {33, 2.0}}, {{2, "V3"}, {91, "EUR"}}, true, "22=70.1234", "", ""},
        {"USD price, EUR document", {{32, "EUR"}, {33, 2.0}}, {{2, "V2"}, {91, "EUR"}}, true, "22=50.006", "", ""},
        {"local price, USD document", {{32, "USD"}, {33, 1.5}}, {{91, "USD"}}, true, "22=45", "", ""},
        // no price row: the item's last direct cost, the vendor's item number when it is the item's vendor
        {"no row, EUR document", {{32, "EUR"}, {33, 2.0}}, {{2, "V9"}, {91, "EUR"}}, true, "22=90;70=1000", "", ""},
        {"no row of the unit", {}, {{5407, "ZERO"}}, true, "22=45;70=V-1000", "", ""},
        {"a row without a unit is the base unit's", {}, {{2, "V4"}}, true, "22=25;70=V4-ANY", "", ""},
        {"a row without a unit is no other unit's", {}, {{2, "V4"}, {5407, "BOX"}}, true, "22=45;70=1000", "", ""},
        {"another unit", {}, {{5407, "BOX"}}, true, "22=300;70=V1-BOX", "", ""},
        // an order searches up to its order date, an invoice up to its posting date
        {"order date", {{19, Date{49675}}}, {}, true, "22=35;70=V1-LATE", "", ""},
        {"posting date", {{1, 2}, {19, Date{49675}}}, {{1, 2}}, true, "22=30", "", ""},
        // no date: every starting date, the last row wins
        {"no order date", {{19, none}}, {}, true, "22=35", "", ""},
        {"no unit precision", {{32, "ZU"}, {33, 1.0}}, {{2, "V9"}, {91, "ZU"}}, false, "", "UpdateDirectUnitCost39-C",
         "ZU"},
        // a conversion without a rate leaves its label and 0; the rule still ends
        {"no exchange rate", {{32, "NOR"}, {33, 1.0}}, {{2, "V9"}, {91, "NOR"}}, true, "22=0;70=1000",
         "ExchangeAmtLCYToFCY-A", "NOR"},
        {"no item", {}, {{6, "NOPE"}}, false, "22=", "GetItem-A", "NOPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes are laid over type 2 and item 1000, so a case can also replace the item
        // itself, as the last one does.
        expectRule(&Validate::UpdateDirectUnitCost39, header(c.head),
                   line(with({{5, 2}, {6, "1000"}}, c.changes)), c.result, c.expected, c.label, c.values);
    }
}

TEST_F(PurchaseLine, VatGroupsAndVatSetup) {
    struct Case {
        const char* name;
        bool (Validate::*rule)(int32_t);
        Fields changes;
        bool result;
        const char* expected;
        const char* label;
        const char* values;
    };
    const auto v75 = &Validate::Validate39_75;
    const auto v90 = &Validate::Validate39_90;
    const Fields line1 = {{5, 1}, {6, "7100"}, {15, 2.0}, {22, 10.0}};
    // The line is 2 at 10, so 20, and 25 with 25 % VAT. Reverse charge and a missing setup put the
    // rate to 0, and the old 9 must not survive. Full VAT is refused on an item line (A), without
    // an account in the setup (B) and on another account than the setup's (C); on the right
    // account 29 becomes 0 and 30 carries the 20. KEEP leaves field 90 alone and its rule does not
    // run, so field 25 stays empty.
    const Case cases[] = {
        {"group to blank", v75, {{75, ""}, {90, "VAT25"}}, true, "90=;25=0;77=0;29=20;30=20", "", ""},
        {"unknown group", v75, {{75, "NOPE"}, {90, "VAT25"}}, false, "90=VAT25", "Validate39_75-A", "NOPE"},
        {"odd group", v75, {{75, "(Z)"}}, false, "", "Validate39_75-A", "'(Z)'"},
        {"group that keeps its VAT group", v75, {{75, "KEEP"}, {90, "VAT25"}}, true, "90=VAT25;25=", "", ""},
        {"group with a VAT group", v75, {{75, "GEN"}, {90, "VAT10"}}, true, "90=VAT25;25=25;77=0;30=25", "", ""},
        {"normal VAT", v90, {{90, "VAT25"}}, true, "25=25;77=0;29=20;99=20;30=25", "", ""},
        {"reverse charge", v90, {{90, "VAT10"}, {25, 9.0}}, true, "25=0;77=1;30=20", "", ""},
        {"sales tax", v90, {{90, "STAX"}}, true, "25=0;77=3", "", ""},
        {"no setup", v90, {{90, "NONE"}, {25, 9.0}, {77, 1}}, true, "25=0;77=0", "", ""},
        {"full VAT on an item", v90, {{5, 2}, {6, "1000"}, {90, "FULL"}}, false, "25=100;77=2", "Validate39_90-A",
         "PO1|10000"},
        {"full VAT without account", v90, {{90, "FULLX"}}, false, "", "Validate39_90-B", "DOM|FULLX"},
        {"full VAT on another account", v90, {{6, "7200"}, {90, "FULL"}}, false, "", "Validate39_90-C", "PO1|10000"},
        {"full VAT on its account", v90, {{90, "FULL"}}, true, "25=100;77=2;29=0;99=0;30=20", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the group as the caller sent it: another one, so that the change counts
        prepare(header(), line(with(line1, c.changes)));
        // Validate39_75 acts when field 75 differs between lines and xLines. prepare leaves the
        // two alike, so without this line the group cases would end before any lookup.
        module->xLines = line(with(line1, {{75, "OLD"}}));
        forget();
        EXPECT_EQ((module.get()->*c.rule)(1), c.result) << module->stopLabel;
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(pendingValues(), c.values);
        EXPECT_EQ(named(c.expected, [&](int32_t f) { return lineField(f); }), c.expected);
    }
    // an unchanged group (also absent from both arrays) reads nothing
    expectRule(v75, header(), line(with(line1, {{75, "GEN"}, {90, "X"}})), true, "90=X", "", "");
    EXPECT_TRUE(calls().empty());
    // An array with just the key fields 3 and 4. Field 75 missing on both sides has to count as
    // unchanged and not as an error.
    prepare(header(), recordArray({3, 4}, {{"PO1", 10000}}));
    forget();
    EXPECT_TRUE(module->Validate39_75(1));
    EXPECT_TRUE(calls().empty());
}

TEST_F(PurchaseLine, APendingLabelStopsEveryRuleUnchanged) {
    using R = bool (Validate::*)(int32_t);
    // Rules call one another, and a label set deep in the chain must reach the command as it was,
    // so each rule has to give up at once when one is pending. The list is kept by hand: a new
    // rule is covered here only once it is added.
    const R rules[] = {&Validate::Init39, &Validate::Modify39, &Validate::Validate39_5, &Validate::Validate39_6,
                       &Validate::Validate39_10, &Validate::Validate39_11, &Validate::Validate39_12,
                       &Validate::Validate39_15, &Validate::Validate39_17, &Validate::Validate39_18,
                       &Validate::InitOutstanding39, &Validate::InitQtyToReceive39, &Validate::InitQtyToInvoice39,
                       &Validate::Validate39_22, &Validate::Validate39_26, &Validate::Validate39_27,
                       &Validate::Validate39_29, &Validate::Validate39_30, &Validate::UpdateAmounts39,
                       &Validate::UpdateUnitCost39, &Validate::UpdateSalesCost39, &Validate::UpdateDirectUnitCost39,
                       &Validate::InitOutstandingAmount39, &Validate::Validate39_57, &Validate::Validate39_59,
                       &Validate::Validate39_40, &Validate::Validate39_41, &Validate::Validate39_78,
                       &Validate::Validate39_79, &Validate::Validate39_81, &Validate::Validate39_82,
                       &Validate::Validate39_83, &Validate::Validate39_75, &Validate::Validate39_90,
                       &Validate::Validate39_5407, &Validate::Validate39_5495, &Validate::UpdateUOMQtyPerStockQty39,
                       &Validate::Validate39_5601, &Validate::GetFAPostingGroup39};
    // The line is filled so that a rule which ignored the label would find something to work on:
    // an asset number, quantity, cost, discount, posting group and unit.
    const Variant lines = line({{5, 4}, {6, "FA1"}, {15, 3.0}, {22, 10.0}, {26, 5.0}, {75, "GEN"}, {5407, "BOX"}});
    for (R r : rules) {
        prepare(header(), lines);
        module->SetStopLabel("Pending");
        // A marker in the values shows whether a rule overwrote the details that belong to the
        // earlier label, which comparing the lines would not reveal.
        module->values[1] = "kept";
        forget();
        EXPECT_FALSE((module.get()->*r)(1));
        EXPECT_TRUE(module->lines == lines);
        EXPECT_EQ(module->values[1], Variant("kept"));
        EXPECT_TRUE(calls().empty());
    }
}

// An error differs from a stop: the command returns no label, writes a log line and hands back the
// lines as sent. A blank label alone therefore does not tell the caller that the change was made.
TEST_F(PurchaseLine, BadInputTakesTheErrorPathAndRestoresTheLines) {
    const Variant lines = line({{5, 1}, {6, "7100"}, {15, 3.0}, {22, 10.0}, {25, 25.0}});
    struct Case {
        int32_t field;
        Variant value;
        int32_t row;
        const char* logged;
    };
    // The log names the rule in which the conversion failed and not the field that was sent: a
    // text in field 22 is reported under Validate39_27, further along the chain. The last case
    // sends a usable value but asks for row 5 of a single line.
    const Case cases[] = {
        {15, "abc", 1, "2|QLTellmarValidate.Validate.Validate39_15|Type mismatch: cannot convert Text to R8"},
        {22, "ten", 1, "2|QLTellmarValidate.Validate.Validate39_27|Type mismatch: cannot convert Text to R8"},
        {29, "x", 1, "2|QLTellmarValidate.Validate.Validate39_29|Type mismatch: cannot convert Text to R8"},
        {15, 4, 5, "2|QLTellmarValidate.Validate.Validate39_15|Row number is out of range"},
    };
    for (const Case& c : cases) {
        forget();
        Variant r = change(header(), lines, c.field, c.value, c.row);
        EXPECT_EQ(labelOf(r), "");
        EXPECT_TRUE(linesOf(r) == lines);
        const auto log = logged();
        // This has to be an ASSERT, because back() on an empty log would be undefined behaviour.
        ASSERT_FALSE(log.empty()) << c.logged;
        EXPECT_EQ(log.back(), c.logged);
    }
    // a foreign-currency document whose factor is 0
    Variant r = change(header({{32, "EUR"}, {33, 0.0}}), line({{5, 1}, {6, "7100"}, {15, 3.0}, {91, "EUR"}}), 22, 10.0);
    // A factor of 0 is a foreseen case: the change of field 22 runs on to the unit cost, and that
    // rule stops with a proper label where the cases above end in an error.
    EXPECT_EQ(labelOf(r), "UpdateUnitCost39-A");
    EXPECT_EQ(valuesOf(r), "PO1");
    // a header currency the ERP lacks: the command's own label
    r = change(header({{32, "NOPE"}}), lines, 15, 4.0);
    // Called directly, GetPurchHeader reports the same unknown code as GetPurchHeader-A. Through
    // the command the stop has this other label and no values.
    EXPECT_EQ(labelOf(r), "SelectResultSet-E");
    EXPECT_EQ(valuesOf(r), "");
    // a connector failure: no label, the code kept, one log line under the rule
    gateway->failOperation = "GetRecordCols";
    // The failure is limited to table 325, which Validate39_90 reads for the VAT setup, so the
    // reads that prepare makes still succeed.
    gateway->failTable = 325;
    gateway->failCode = 4000;
    prepare(header(), line({{5, 1}, {90, "VAT25"}}));
    forget();
    EXPECT_FALSE(module->Validate39_90(1));
    EXPECT_EQ(module->stopLabel, "");
    // With false and a blank label, the connector's code is what tells the caller that a read
    // failed.
    EXPECT_EQ(module->lastConnectorCode(), 4000);
    EXPECT_EQ(logged().back(),
              "2|QLTellmarValidate.Validate.Validate39_90|Error 4000 - Unknown error (GetRecordCols, Table 325)");
    gateway->failOperation.clear();
}

// A company without an FA setup.
class PurchaseBare : public PurchaseFixture {
protected:
    // The company is set in the constructor, which GoogleTest runs before SetUp and the test body.
    PurchaseBare() { company = "PurchBare"; }
};

// FA1 passes this rule in the usual company, so the missing setup is what stops it here. Label A
// comes without values, as there is no record to name.
TEST_F(PurchaseBare, NoFaSetupStopsTheFixedAssetLine) {
    prepare(header(), line({{5, 4}, {6, "FA1"}}));
    EXPECT_FALSE(module->GetFAPostingGroup39(1));
    EXPECT_EQ(module->stopLabel, "GetFAPostingGroup39-A");
    EXPECT_EQ(pendingValues(), "");
}

}  // namespace
}  // namespace quellon::modules::testing
