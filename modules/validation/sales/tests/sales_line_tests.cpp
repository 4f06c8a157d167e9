// The rules of sales lines on the fixture company: the worked examples and
// edge cases of the line's defaults, type, number, quantities, prices,
// discounts, amounts, units of measure, unit price, resource cost and
// outstanding amounts; through the Validate command where the form reaches
// them, directly where only other rules do. Nothing but reads reaches the ERP.
#include "modules/support/calendar.h"
#include "modules/validation/sales/tests/sales_fixture.h"

namespace quellon::modules::testing {
namespace {

// Runs table-driven cases against the rules for table 37 lines in two ways. The command route goes
// through change or expectChange and judges the returned label, values and lines. The direct route
// calls prepare with a header and a line, then one method of the module, and reads the outcome
// from stopLabel, pendingValues and the module's own line. That state stays in the module until
// the next prepare, so a check placed after a loop sees the last case. Cases name fields by number
// in "f=v;..." strings, and a blank expected label means that no rule stopped the change.
class SalesLine : public SalesFixture {
protected:
    // Validate of a line field of row 1 (or the row given).
    Variant change(const Variant& head, const Variant& lines, int32_t field, const Variant& value, int32_t row = 1) {
        // Rows count from 1. A row beyond the lines sent does not give a label; it ends on the
        // error path that BadInputTakesTheErrorPathAndRestoresTheLines checks.
        return validate(37, head, field, value, lines, row);
    }
    static std::string at(const Variant& result, int32_t field) { return textOf(cell(linesOf(result), field)); }
    // One change through the command: its label and values, and then either
    // the lines as they were sent (a label) or the fields that expected names.
    void expectChange(const Variant& head, const Variant& lines, int32_t field, const Variant& value,
                      const char* expected, const char* label, const char* values) {
        Variant r = change(head, lines, field, value);
        EXPECT_EQ(labelOf(r), label);
        EXPECT_EQ(valuesOf(r), values);
        // After a stop the lines are compared as one value, so even a single field written before
        // the stop fails the test. After a change that passes, other rules may have filled fields
        // the case is not about, so just the listed ones are read back, in the same form as the
        // expected string.
        if (*label) {
            EXPECT_TRUE(linesOf(r) == lines) << label;
        } else {
            EXPECT_EQ(named(expected, [&](int32_t f) { return cell(linesOf(r), f); }), expected);
        }
    }
    // The base is taken by value, so a shared set such as account or shipped is unchanged for the
    // next case. Where both sets hold a field, b wins: a base with 22=110 and changes with 22=0
    // give a line with 22=0.
    static SalesFixture::Fields with(SalesFixture::Fields a, const SalesFixture::Fields& b) {
        for (const auto& [k, v] : b) a[k] = v;
        return a;
    }
    // "f=v;..." of the module's line after a direct call.
    std::string fields(std::initializer_list<int32_t> list) {
        std::string out;
        for (int32_t f : list) out += (out.empty() ? "" : ";") + std::to_string(f) + "=" + text(f);
        return out;
    }
    // The counterpart of fields for the command route: it reads the lines inside the result, not
    // the line held by the module.
    static std::string fieldsOf(const Variant& result, std::initializer_list<int32_t> list) {
        std::string out;
        for (int32_t f : list) out += (out.empty() ? "" : ";") + std::to_string(f) + "=" + at(result, f);
        return out;
    }
};

// The line starts with values that differ from the defaults checked below, so a default that
// Init37 fails to write shows up. The expectations also fix the kind of value: field 10 becomes
// empty while field 6 becomes an empty string, and the quantity in 15 is a whole number 0 while
// the factor in 5404 is the double 1.
TEST_F(SalesLine, Init37WritesEachFieldsDefault) {
    prepare(header(), line({{5, 2}, {6, "1000"}, {10, "X"}, {15, 4.0}, {32, false}, {43, false}, {101, true},
                            {5404, 12.0}, {5405, true}, {29, 10.0}}));
    ASSERT_TRUE(module->Init37(1));
    EXPECT_TRUE(lineField(10).isEmpty());
    EXPECT_EQ(lineField(32), Variant(true));
    EXPECT_EQ(lineField(43), Variant(true));
    EXPECT_EQ(lineField(5404), Variant(1.0));
    EXPECT_EQ(lineField(6), Variant(""));
    EXPECT_EQ(lineField(15), Variant(int16_t{0}));
    EXPECT_EQ(lineField(1), Variant(int16_t{0}));
    EXPECT_EQ(lineField(101), Variant(false));
    EXPECT_EQ(lineField(5405), Variant(false));
}

// A new type clears what belonged to the old number (6, 11, 15 and 29) but keeps the key fields 1,
// 3 and 4 that tie the line to its document, and the flag in 101.
TEST_F(SalesLine, TypeChangeKeepsTheLinkAndIsBlockedByShippedLines) {
    const Variant before = line({{5, 1}, {6, "6100"}, {11, "Sales"}, {15, 4.0}, {29, 100.0}, {101, true}});
    Variant r = change(header(), before, 5, 2);
    EXPECT_EQ(labelOf(r), "");
    EXPECT_EQ(fieldsOf(r, {1, 3, 4, 5, 101, 6, 11, 15, 29}), "1=1;3=SO1;4=10000;5=2;101=True;6=;11=;15=0;29=0");

    struct Case {
        SalesFixture::Fields blockers;
        const char* label;
        const char* values;
    };
    // Each blocker has its own label, and the order of the tests is part of the rule: with both 58
    // and 72 set, the label is A and not E. An empty 63 does not block, so the last case goes
    // through.
    const Case cases[] = {
        {{{58, 1.0}, {72, 1}}, "Validate37_5-A", "SO1|10000"},  // the first test wins
        {{{60, 2.0}}, "Validate37_5-B", "SO1|10000"},
        {{{5495, 3.0}}, "Validate37_5-C", "SO1|10000"},
        {{{63, "S-1"}}, "Validate37_5-D", "SO1|10000"},
        {{{72, 1}}, "Validate37_5-E", ""},
        {{{63, Variant()}}, "", ""},
    };
    // a stopped change hands back the lines as they were sent, the new type too
    for (const Case& c : cases)
        expectChange(header(), line(with({{5, 1}, {6, "6100"}, {15, 4.0}}, c.blockers)), 5, 2, "5=2", c.label, c.values);
    // Modify37 is called directly and looks at the reserved quantity in 5495: an empty value
    // passes like none at all, while 3 stops it and reports the document and line number.
    prepare(header(), line({{5495, Variant()}}));
    EXPECT_TRUE(module->Modify37(1));
    prepare(header(), line({{5495, 3.0}}));
    EXPECT_FALSE(module->Modify37(1));
    EXPECT_EQ(module->stopLabel, "Modify37-A");
    EXPECT_EQ(pendingValues(), "SO1|10000");
}

// One change of field 6 has to run the whole chain: texts and posting groups, price, both
// discounts, amounts, and the outstanding amounts that depend on them. The quantity is already on
// the line, so the amounts must come out without a second change.
TEST_F(SalesLine, ItemNumberFillsPricesAndDiscountsTheLine) {
    struct Case {
        double quantity;
        int discountCalculation;
        const char* expected;
    };
    // With quantity 5 and price 90 the gross is 450. Calculation 0 adds the discounts, 10 + 5 = 15
    // %, so 28 is 67.5, 29 is 382.5, and 25 % VAT gives 478.125 in 30. Calculation 1 compounds
    // them, 100 - 90 x 0.95 = 14.5 %, which leaves 384.75. Field 30 keeps its decimals while 57
    // and 92 are rounded to 478.13. Quantity 4 is below the break at 5, so 26 stays 0 and just the
    // 10 % in 55 applies.
    const Case cases[] = {
        {4, 0, "15=4;5415=4;16=4;18=4;17=4;26=0;55=10;27=10;28=36;29=324;99=324;30=405;57=405;92=405"},
        {5, 0, "15=5;5415=5;16=5;18=5;17=5;26=5;55=10;27=15;28=67.5;29=382.5;99=382.5;30=478.125;57=478.13;92=478.13"},
        {5, 1, "15=5;5415=5;16=5;18=5;17=5;26=5;55=10;27=14.5;28=65.25;29=384.75;99=384.75;30=480.9375;57=480.94;92=480.94"},
    };
    for (const Case& c : cases) {
        setField(311, 3, c.discountCalculation);
        forget();
        Variant r = change(header(), line({{5, 2}, {15, c.quantity}}), 6, "1000");
        ASSERT_EQ(labelOf(r), "") << valuesOf(r);
        EXPECT_EQ(fieldsOf(r, {15, 5415, 16, 18, 17, 26, 55, 27, 28, 29, 99, 30, 57, 92}), c.expected);
        // These fields depend on the item and the customer but not on the quantity or the way
        // discounts combine, so one string serves all three cases.
        EXPECT_EQ(fieldsOf(r, {2, 11, 8, 9, 23, 100, 22, 25, 77, 32, 43, 5407, 5404, 13, 34, 35, 37, 96}),
                  "2=C1;11=Bicycle;8=RESALE;9=QD;23=40;100=40;22=90;25=25;77=0;32=True;43=True;5407=PCS;5404=1;13=Piece;"
                  "34=2;35=1.5;37=0.25;96=0");
    }
    // Puts the setting back to adding discounts, so that nothing reading this record later
    // compounds them.
    setField(311, 3, 0);
}

TEST_F(SalesLine, NumbersOfEachTypeAndTheirLabels) {
    struct Case {
        int type;
        const char* number;
        SalesFixture::Fields head, extra;
        const char* label;
        const char* values;
        const char* expected;  // fields of the line after a True
    };
    // Type 0 takes a text and resets the quantity to 0, while types 1, 3 and 4 keep it. Account
    // 6200 stops with J unless 101 is set, which marks the line as allowed to use it. A language
    // with no translation, such as DE, falls back to the item's own text. For the resource, 2 x 70
    // = 140, and 25 % VAT makes 175. Type 4 clears the VAT group and the price, which is why the
    // lines start with 90 filled.
    const Case cases[] = {
        {0, "MEMO", {}, {{15, 5.0}}, "", "", "11=Memo text;15=0;2=C1"},
        {0, "NONE", {}, {}, "Validate37_6-F", "NONE", ""},
        {1, "6100", {}, {{15, 5.0}}, "", "", "11=Sales, direct;32=False;75=SERV;90=VAT25;87=TG;15=5;25=25"},
        {1, "6200", {}, {}, "Validate37_6-J", "6200", ""},
        {1, "6200", {}, {{101, true}}, "", "", "11=Sales, indirect;101=True"},
        {1, "6000", {}, {}, "Validate37_6-H", "6000", ""},
        {1, "6300", {}, {}, "Validate37_6-I", "6300", ""},
        {1, "NOPE", {}, {}, "Validate37_6-G", "NOPE", ""},
        {2, "(Y)", {}, {}, "Validate37_6-K", "'(Y)'", ""},
        {2, "BLK", {}, {}, "Validate37_6-L", "BLK", ""},
        {2, "NOINV", {}, {}, "Validate37_6-M", "NOINV", ""},
        {2, "NOGEN", {}, {}, "Validate37_6-N", "NOGEN", ""},
        {2, "1000", {{41, "CZ"}}, {}, "", "", "11=Kolo;12=Silnicni"},
        {2, "1000", {{41, "DE"}}, {}, "", "", "11=Bicycle;12=Road"},
        {2, "VATI", {}, {}, "", "", "96=2;22=100;43=True;55=10"},
        {3, "R0010", {}, {{15, 2.0}}, "", "", "11=Consultant;5407=HOUR;13=Hour;5404=1;23=30;100=30;22=70;15=2;29=140;30=175"},
        {3, "RBLK", {}, {}, "Validate37_6-P", "RBLK", ""},
        {3, "RNOG", {}, {}, "Validate37_6-Q", "RNOG", ""},
        {3, "NOPE", {}, {}, "Validate37_6-O", "NOPE", ""},
        {4, "ANY", {}, {{15, 5.0}}, "", "", "15=5;2=C1;90=;25=0;77=0;22=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        SalesFixture::Fields f = {{5, c.type}, {90, "VAT25"}};
        // insert keeps a field that is already there, so extra can add fields but cannot replace
        // the type in 5 or the group in 90. The loops of the other tests assign instead and do
        // replace.
        f.insert(c.extra.begin(), c.extra.end());
        const Variant lines = line(f);
        expectChange(header(c.head), lines, 6, c.number, c.expected, c.label, c.values);
    }
    // a blank number leaves the line as it was
    const Variant kept = line({{5, 2}, {6, "1000"}, {11, "Bicycle"}, {15, 3.0}});
    Variant r = change(header(), kept, 6, "");
    EXPECT_EQ(labelOf(r), "");
    EXPECT_EQ(fieldsOf(r, {11, 15}), "11=Bicycle;15=3");
}

TEST_F(SalesLine, UnitPrices) {
    struct Case {
        SalesFixture::Fields head, changes;
        const char* price;
        const char* label;
        const char* values;
    };
    // An empty value, which the rules treat differently from 0 or a blank text; here it stands for
    // a missing date and a missing factor.
    const Variant none;
    // The VATG price is 121 including 10 % VAT of its own business group, so the net price is 121
    // / 1.1 = 110. When the header wants prices including VAT, the line's 25 % is put on top,
    // 137.5. For a line of group EXP the price is used as it is, 121. The exchange rate is per
    // 100: 40 in local currency at 50 becomes 40 x 100 / 50 = 80.
    const Case cases[] = {
        {{}, {}, "90", "", ""},
        {{}, {{42, "RETAIL"}}, "80", "", ""},
        // a price group "*" is a code of its own, not a pattern
        {{}, {{42, "*"}}, "70", "", ""},
        // a blank date: every starting date, the last one wins
        {{{19, none}}, {}, "95", "", ""},
        // a price in the header's currency is not converted
        {{{32, "EUR"}, {33, 50.0}}, {{91, "EUR"}}, "9", "", ""},
        // no unit of measure on the price: times the quantity per unit
        {{}, {{5407, "ZZ"}, {5404, 12.0}}, "1080", "", ""},
        {{{35, true}}, {}, "112.5", "", ""},
        // a price including VAT of another VAT business group
        {{}, {{6, "VATI"}, {42, "VATG"}}, "110", "", ""},
        {{{35, true}}, {{6, "VATI"}, {42, "VATG"}}, "137.5", "", ""},
        {{{35, true}}, {{6, "VATI"}, {42, "VATG"}, {89, "EXP"}}, "121", "", ""},
        {{}, {{6, "VATI"}}, "100", "", ""},
        {{}, {{6, "VATI"}, {42, "STAX"}}, "121", "UpdateUnitPrice-E", ""},
        {{}, {{5404, none}}, "0", "UpdateUnitPrice-A", "SO1|10000"},
        {{{32, "ZU"}, {33, 50.0}}, {}, "90", "UpdateUnitPrice-F", "ZU"},
        // a currency without an exchange rate: the conversion's label, the price 0
        {{{32, "NOR"}, {33, 50.0}}, {{91, "NOR"}}, "0", "ExchangeAmtLCYToFCY-A", "NOR"},
        {{}, {{5, 3}, {6, "R0010"}}, "70", "", ""},
        {{}, {{5, 3}, {6, "R0010"}, {45, "JOB1"}}, "75", "", ""},
        {{{32, "EUR"}, {33, 50.0}}, {{5, 3}, {6, "R0010"}, {91, "EUR"}}, "8", "", ""},
        {{}, {{5, 3}, {6, "R0020"}}, "65", "", ""},
        {{}, {{5, 3}, {6, "R0030"}}, "40", "", ""},
        {{{32, "EUR"}, {33, 50.0}}, {{5, 3}, {6, "R0030"}, {91, "EUR"}}, "80", "", ""},
        {{{32, "EUR"}, {33, 0.0}}, {{5, 3}, {6, "R0030"}, {91, "EUR"}}, "40", "UpdateUnitPrice-D", ""},
        {{}, {{5, 3}, {6, "NOPE"}}, "0", "UpdateUnitPrice-C", "NOPE"},
    };
    for (const Case& c : cases) {
        // The price starts at 0, so a price found after the call was written by the rule. The
        // case's changes are applied last and may replace the type, the number or the VAT group.
        SalesFixture::Fields f = {{5, 2}, {6, "1000"}, {25, 25}, {89, "DOM"}, {22, 0}};
        for (const auto& [k, v] : c.changes) f[k] = v;
        prepare(header(c.head), line(f));
        // An item must be read successfully through GetItem before its price is worked out.
        // Resource cases go straight to UpdateUnitPrice.
        if (valuesEqual(f[5], 2) && textOf(f[6]) != "NOPE") {
            ASSERT_TRUE(module->GetItem(1));
        }
        // A failed currency conversion is the exception among the labels: UpdateUnitPrice still
        // returns True, with the price 0 and the conversion's label pending. A caller that looks
        // at the return value alone would miss it.
        EXPECT_EQ(module->UpdateUnitPrice(1), !*c.label || std::string(c.label).starts_with("Exchange"))
            << textOf(f[6]) << " " << c.price;
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(pendingValues(), c.values);
        // The price is checked after a stop too, because the field may already be written by then:
        // 90 is left with label F, 121 with E and 40 with D, while A and C leave 0.
        EXPECT_EQ(text(22), c.price) << textOf(f[6]) << " " << c.label;
    }
    // the unknown item is reported as typed
    prepare(header(), line({{5, 2}, {6, "NOPE"}}));
    EXPECT_FALSE(module->UpdateUnitPrice(1));
    EXPECT_EQ(module->stopLabel, "UpdateUnitPrice-B");
    EXPECT_EQ(pendingValues(), "NOPE");
}

TEST_F(SalesLine, ResourceUnitCosts) {
    struct Case {
        const char *resource, *workType, *cost, *label;
    };
    // The cases walk down the search: a record for the resource itself, then for its group, then
    // for the blank code, and last the unit cost of the resource. An unknown resource stops before
    // 23 is written.
    const Case cases[] = {
        {"R0020", "WT1", "55", ""},   // cost type 1: 50 raised by 10 %
        {"R0030", "WT2", "22", ""},   // cost type 2 with no general record: 5 + the resource's 17
        {"R0010", "WT2", "35", ""},   // the group's record when the resource has none
        {"R0020", "", "50", ""},      // a blank work type: both searches alike
        {"R0040", "WT3", "33", ""},   // the blank code's record, cost type 0
        {"R0040", "", "17", ""},      // nothing found: the resource's own unit cost
        {"NOPE", "", "", "FindResUnitCost-A"},
    };
    for (const Case& c : cases) {
        prepare(header(), line({{5, 3}, {6, c.resource}, {52, c.workType}}));
        EXPECT_EQ(module->FindResUnitCost(1), !*c.label);
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(text(23), c.cost) << c.resource << c.workType;
        if (!*c.label) {
            // The cost goes into both 23 and 100, and the two must agree after a successful
            // search.
            EXPECT_EQ(text(100), c.cost);
        }
    }
}

TEST_F(SalesLine, AmountsByVatCalculationType) {
    const Variant none;
    struct Case {
        SalesFixture::Fields head, changes;
        // The field number handed to prepare as the one being validated. It matters for a line of
        // type 0: with 0 the rule stops with UpdateAmounts-A, with 32 it goes on and fills the
        // amounts.
        int32_t fieldNo;
        const char* expected;
        const char* label;
    };
    // Unless changed, the gross is 3 x 10 = 30. With prices including VAT, type 0 takes the VAT
    // out, 30 / 1.25 = 24, and type 2 counts the whole 30 as VAT, so the net is 0. Type 5 matches
    // no calculation and leaves the amounts alone; an empty type works like 0. Fields 28 and 69
    // both reduce the net, 30 - 5 - 1 = 24. With 2 % in header field 119, VAT is taken on 98: 100
    // + 19.6 = 119.6. For type 3 a gross of 0 gives a rate of 0 instead of a division by zero.
    const Case cases[] = {
        {{{35, true}}, {{77, 0}}, 0, "29=24;99=24;30=30;25=25", ""},
        {{{35, true}}, {{77, 2}}, 0, "29=0;99=0;30=30;25=25", ""},
        {{}, {{77, 5}, {29, 7}, {99, 7}, {30, 50}}, 0, "29=7;99=7;30=50;57=50", ""},
        {{}, {{77, none}}, 0, "29=30;99=30;30=37.5", ""},
        {{}, {{28, 5}, {69, 1}}, 0, "29=24;99=24;30=30", ""},
        {{{119, 2}}, {{15, 1}, {22, 100}, {25, 20}}, 0, "29=100;99=98;30=119.6", ""},
        {{}, {{77, 3}, {15, 1}, {22, 100}, {85, "A5"}, {87, "TG"}, {86, true}}, 0, "29=100;99=100;30=105;25=5", ""},
        {{}, {{77, 3}, {15, 1}, {22, 0}, {85, "A5"}, {87, "TG"}, {86, true}}, 0, "29=0;99=0;30=0;25=0", ""},
        {{}, {{5, 0}}, 0, "29=", "UpdateAmounts-A"},
        {{}, {{5, 0}}, 32, "29=30", ""},
    };
    for (const Case& c : cases) {
        SalesFixture::Fields f = {{5, 2}, {15, 3}, {16, 3}, {22, 10}, {25, 25}, {77, 0}};
        for (const auto& [k, v] : c.changes) f[k] = v;
        prepare(header(c.head), line(f), c.fieldNo);
        EXPECT_EQ(module->UpdateAmounts(1), !*c.label);
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(named(c.expected, [&](int32_t f) { return lineField(f); }), c.expected);
    }
    // prices including VAT: the VAT comes out of the gross value before the discount
    prepare(header({{35, true}}), line({{5, 2}, {15, 3}, {22, 10}, {25, 25}}));
    ASSERT_TRUE(module->CalcOriginalAmount(1));
    // 3 x 10 = 30 includes 25 % VAT, so the original amount is 30 / 1.25 = 24.
    EXPECT_EQ(module->OriginalAmount, 24);
}

TEST_F(SalesLine, DiscountsAddCompoundAndStopAt100) {
    struct Case {
        double custItem, quantity;
        int calculation;
        const char *discount, *amount;
    };
    // The same 10 and 5 give 15 when added and 14.5 when compounded. 60 + 50 would be 110, which
    // must stop at 100 so that the amount ends at 0 and not below it.
    const Case cases[] = {{10, 5, 0, "15", "85"}, {10, 5, 1, "14.5", "85.5"}, {60, 50, 0, "100", "0"}};
    for (const Case& c : cases) {
        setField(311, 3, c.calculation);
        prepare(header(), line({{5, 2}, {15, 1}, {22, 100}, {55, c.custItem}, {26, c.quantity}}));
        ASSERT_TRUE(module->Validate37_26(1));
        EXPECT_EQ(text(27), c.discount);
        EXPECT_EQ(text(29), c.amount);
    }
    setField(311, 3, 0);
    // Reads the line that the last case left in the module, so the case with 60 and 50 has to stay
    // last and no prepare may come in between.
    EXPECT_EQ(lineField(27), Variant(int16_t{100}));  // capped as the whole number
}

TEST_F(SalesLine, TypedAmountsWorkBackIntoTheDiscount) {
    struct Case {
        SalesFixture::Fields head, changes;
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
        const char* values;
    };
    const SalesFixture::Fields salesTax = {{77, 3}, {85, "A5"}, {87, "TG"}, {86, true}};
    // The gross is 1 x 110. A typed net of 100.004 is rounded to 100, the difference of 10 becomes
    // the discount amount, and 10 / 110 gives 9.09091 %. A typed amount including VAT is first
    // brought back to the net, 121 / 1.21 = 100. Type 2 has no net to type, so 29 stops, while 30
    // is accepted with the net 0 and a discount of 100 %. Type 3 stops when the header has a
    // percentage in 119. Type, quantity and price must be set, as the discount is worked out from
    // the gross.
    const Case cases[] = {
        {{{119, 2}}, {{25, 20}}, 29, 100.004, "29=100;99=98;30=119.6;28=10;27=9.09091;57=119.6", "", ""},
        // the discount amount is not rounded: the double's own error shows
        {{}, {{77, 1}, {25, 21}}, 30, 121, "29=100;99=100;30=121;28=9.99999999999999;27=9.09091", "", ""},
        {{}, {{77, 2}}, 29, 50, "", "Validate37_29-D", "SO1|10000"},
        {{}, {{77, 2}}, 30, 50, "29=0;99=0;30=50;28=110;27=100", "", ""},
        {{{119, 2}}, salesTax, 29, 100, "", "Validate37_29-E", "SO1"},
        {{{119, 2}}, salesTax, 30, 105, "", "Validate37_30-D", "SO1"},
        {{}, salesTax, 29, 100, "29=100;99=100;30=105;25=5;28=10", "", ""},
        {{}, salesTax, 30, 105, "29=100;99=100;30=105;25=5;28=10", "", ""},
        {{}, {{22, 0}}, 29, 100, "", "Validate37_29-C", "SO1|10000"},
        {{}, {{15, 0}}, 29, 100, "", "Validate37_29-B", "SO1|10000"},
        {{}, {{5, 0}}, 29, 100, "", "Validate37_29-A", "SO1|10000"},
        {{}, {{22, 0}}, 30, 100, "", "Validate37_30-C", "SO1|10000"},
        {{}, {{15, 0}}, 30, 100, "", "Validate37_30-B", "SO1|10000"},
        {{}, {{5, 0}}, 30, 100, "", "Validate37_30-A", "SO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + std::string(c.label));
        const Variant lines = line(with({{5, 2}, {15, 1}, {16, 1}, {22, 110}, {25, 20}, {77, 0}}, c.changes));
        expectChange(header(c.head), lines, c.field, c.value, c.expected, c.label, c.values);
    }
}

TEST_F(SalesLine, QuantityChain) {
    struct Case {
        SalesFixture::Fields head, changes;
        int32_t field;
        double value;
        const char* expected;
        const char* label;
        const char* values;
    };
    const SalesFixture::Fields account = {{5, 1}, {22, 10}};
    const SalesFixture::Fields item = {{5, 2}, {22, 10}, {9, "QD"}, {43, true}};
    // A partly shipped line of 4: 1 shipped in 60, 3 outstanding in 16, 3 to ship in 18, none
    // invoiced in 61. The most that 17 may hold is 3 + 1 - 0 = 4. The 54xx fields are the same
    // quantities in the base unit.
    const SalesFixture::Fields shipped = {{5, 1}, {22, 10}, {15, 4}, {5415, 4}, {16, 3}, {5416, 3}, {60, 1},
                                          {5460, 1}, {18, 3}, {5418, 3}, {61, 0}, {5461, 0}, {17, 4}, {5417, 4}};
    // A base quantity is rounded: 3 x 0.333333 = 0.999999 becomes 1. A new quantity may not fall
    // below what is shipped or change its sign, so 2 and -3 both stop against 5 shipped. The
    // discount needs both header field 36 and line field 43. Setting 18 to 2 lowers 17 to 2 + 1 =
    // 3. With a factor of 2, typing 3 in 17 gives a base of 6, above the base limit of 4, so it
    // stops with C although 3 itself is within the limit.
    const Case cases[] = {
        {{}, with(account, {{72, 1}}), 15, 3, "", "Validate37_15-A", ""},
        {{}, with(account, {{5404, 0}}), 15, 3, "", "Validate37_15-B", "SO1|10000"},
        {{}, with(account, {{5404, 0.333333}}), 15, 3, "5415=1;16=3;5416=1;18=3;17=3;29=30", "", ""},
        {{}, with(account, {{60, 5}, {5460, 5}}), 15, 2, "", "Validate37_15-C", "SO1|10000"},
        {{}, with(account, {{60, 5}, {5460, 5}}), 15, -3, "", "Validate37_15-C", "SO1|10000"},
        {{}, with(account, {{5460, 10}}), 15, 7, "", "Validate37_15-D", "SO1|10000"},
        {{}, with(account, {{5495, 10}}), 15, 5, "", "Validate37_15-E", "SO1|10000"},
        {{}, with(account, {{5495, 2}}), 15, 5, "", "Validate37_15-F", "SO1|10000"},
        {{}, item, 15, 5, "26=5;27=5", "", ""},
        {{}, item, 15, 12, "26=8;27=8", "", ""},
        {{{36, false}}, item, 15, 5, "26=0;27=0", "", ""},
        {{}, with(item, {{43, false}}), 15, 5, "26=0;27=0", "", ""},
        {{}, with(account, {{60, 1}, {5460, 1}}), 15, 4, "16=3;5416=3;58=1;5458=1;18=3;5418=3;17=4;5417=4", "", ""},
        {{}, shipped, 17, 4, "17=4;5417=4", "", ""},
        // the most to invoice: the base twin comes from the base twins, not from the factor
        {{}, with(shipped, {{5404, 2}}), 17, 4, "17=4;5417=4", "", ""},
        {{}, with(shipped, {{5404, 2}}), 17, 3, "", "Validate37_17-C", "4"},
        {{}, shipped, 17, 2, "17=2;5417=2", "", ""},
        {{}, shipped, 17, 5, "", "Validate37_17-B", "4"},
        {{}, with(shipped, {{5404, 0}}), 17, 2, "", "Validate37_17-A", "SO1|10000"},
        {{}, shipped, 18, 2, "18=2;5418=2;17=3;5417=3", "", ""},
        {{}, shipped, 18, 5, "", "Validate37_18-B", "3"},
        {{}, with(shipped, {{5404, 0}}), 18, 2, "", "Validate37_18-A", "SO1|10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + "=" + std::to_string(c.value) + " " + c.label + c.expected);
        SalesFixture::Fields f = {{25, 25}};
        for (const auto& [k, v] : c.changes) f[k] = v;
        const Variant lines = line(f);
        expectChange(header(c.head), lines, c.field, c.value, c.expected, c.label, c.values);
    }
}

TEST_F(SalesLine, UnitsOfMeasureAndVatSetup) {
    struct Case {
        SalesFixture::Fields head, changes;
        const char* expected;
        const char* label;
        const char* values;
    };
    // A box holds 12 pieces, so weights, volume and unit cost are multiplied by 12, for example 40
    // x 12 = 480. The price 1000 is the box's own and not 90 x 12 = 1080. An unknown unit on a
    // resource just leaves the text in 13 blank. For an item, a unit without a usable factor
    // stops, and by then 5404 has been set to 0.
    const Case cases[] = {
        {{}, {{5, 3}, {6, "R0010"}, {5407, "HOUR"}}, "5404=1;13=Hour", "", ""},
        {{}, {{5407, "PCS"}}, "5404=1;13=Piece;34=2;35=1.5;37=0.25;23=40;22=90", "", ""},
        {{}, {{5407, "BOX"}}, "5404=12;13=Box;34=24;35=18;37=3;23=480;22=1000", "", ""},
        {{{41, "CZ"}}, {{5407, "BOX"}}, "13=Krabice", "", ""},
        {{{41, "DE"}}, {{5407, "BOX"}}, "13=Box", "", ""},
        {{}, {{5407, "XX"}, {5, 3}, {6, "R0010"}}, "13=", "", ""},
        {{}, {{5407, "DOZ"}}, "5404=0;23=0", "GetQtyPerUnitOfMeasure-A", "DOZ"},
        {{}, {{5407, "ZERO"}}, "5404=0", "GetQtyPerUnitOfMeasure-B", "ZERO"},
        {{}, {{5407, "BOX"}, {60, 1}}, "", "Validate37_5407-A", "SO1|10000"},
        {{}, {{5407, "BOX"}, {5460, 1}}, "", "Validate37_5407-B", "SO1|10000"},
        {{}, {{5407, "BOX"}, {72, 1}}, "", "Validate37_5407-C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + std::string(c.label));
        SalesFixture::Fields f = {{5, 2}, {6, "1000"}, {89, "DOM"}, {90, "VAT25"}, {25, 25}};
        for (const auto& [k, v] : c.changes) f[k] = v;
        prepare(header(c.head), line(f));
        EXPECT_EQ(module->Validate37_5407(1), !*c.label);
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(pendingValues(), c.values);
        EXPECT_EQ(named(c.expected, [&](int32_t f) { return lineField(f); }), c.expected);
    }

    struct Vat {
        const char* group;
        int type;
        const char* number;
        const char* expected;
        const char* label;
        const char* values;
    };
    // A missing VAT setup is no stop: rate and type become 0. Full VAT, type 2, is refused for
    // items and for account 6100 but accepted for account 2000, where the whole 10 becomes VAT and
    // the net is 0.
    const Vat vats[] = {
        {"VAT10", 2, "1000", "25=0;77=1", "", ""},
        {"TAX", 2, "1000", "25=0;77=3", "", ""},
        {"MISSING", 2, "1000", "25=0;77=0", "", ""},
        {"FULL", 2, "1000", "", "Validate37_90-A", "SO1|10000"},
        {"NOACC", 1, "6100", "", "Validate37_90-B", "DOM|NOACC"},
        {"FULL", 1, "6100", "", "Validate37_90-C", "SO1|10000"},
        {"FULL", 1, "2000", "25=100;77=2;29=0;30=10", "", ""},
    };
    for (const Vat& v : vats) {
        prepare(header(), line({{5, v.type}, {6, v.number}, {89, "DOM"}, {90, v.group}, {15, 1}, {22, 10}}));
        EXPECT_EQ(module->Validate37_90(1), !*v.label) << v.group;
        EXPECT_EQ(module->stopLabel, v.label);
        EXPECT_EQ(pendingValues(), v.values);
        EXPECT_EQ(named(v.expected, [&](int32_t f) { return lineField(f); }), v.expected);
    }

    // The reserved quantity is the base quantity divided by the factor, 10 / 3 = 3.33333. Field
    // 5405 turns True when this equals the outstanding quantity in 16, so the comparison works on
    // rounded values. A factor of 0 stops before the division.
    prepare(header(), line({{5495, 10}, {5404, 3}, {16, 3.33333}}));
    ASSERT_TRUE(module->Validate37_5495(1));
    EXPECT_EQ(text(95), "3.33333");
    EXPECT_EQ(lineField(5405), Variant(true));
    prepare(header(), line({{5495, 10}, {5404, 3}, {16, 3}}));
    ASSERT_TRUE(module->Validate37_5495(1));
    EXPECT_EQ(lineField(5405), Variant(false));
    prepare(header(), line({{5495, 10}, {5404, 0}}));
    EXPECT_FALSE(module->Validate37_5495(1));
    EXPECT_EQ(module->stopLabel, "Validate37_5495-A");
}

TEST_F(SalesLine, OutstandingAmountsInDocumentAndLocalCurrency) {
    struct Case {
        SalesFixture::Fields head, changes;
        const char* expected;
        const char* label;
    };
    // The amount in 30 is shared out by quantity: 100 x 1 / 4 = 25 for the outstanding part and
    // 100 x 3 / 4 = 75 for the part in 58. At 50 per 100 the local amounts are 12.5 and 37.5. The
    // currency on the line decides whether to convert, so a blank 91 gives the document amounts
    // under an EUR header. When the first conversion fails, 92 becomes 0 and 93 is not reached.
    const Case cases[] = {
        {{}, {}, "57=25;59=75;92=25;93=75", ""},
        {{{32, "EUR"}, {33, 50.0}}, {{91, "EUR"}}, "57=25;59=75;92=12.5;93=37.5", ""},
        {{{32, "EUR"}, {33, 50.0}}, {{91, ""}}, "57=25;59=75;92=25;93=75", ""},
        {{{32, "NOR"}, {33, 50.0}}, {{91, "NOR"}}, "57=25;59=75;92=0;93=", "ExchangeAmtFCYToLCY-A"},
    };
    for (const Case& c : cases) {
        SalesFixture::Fields f = {{15, 4}, {16, 1}, {58, 3}, {30, 100}};
        for (const auto& [k, v] : c.changes) f[k] = v;
        prepare(header(c.head), line(f));
        EXPECT_EQ(module->InitOutstandingAmount(1), !*c.label);
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_EQ(fields({57, 59, 92, 93}), c.expected);
    }
    // A quantity of 0 leaves nothing to divide by, so all four amounts are cleared without a read.
    // They start at 5 to show that they are really written.
    prepare(header(), line({{15, 0}, {57, 5}, {59, 5}, {92, 5}, {93, 5}, {30, 100}}));
    forget();
    ASSERT_TRUE(module->InitOutstandingAmount(1));
    EXPECT_EQ(fields({57, 59, 92, 93}), "57=0;59=0;92=0;93=0");
    EXPECT_TRUE(calls().empty());

    // the conversion date: today for a quote, else the posting date when there is one
    prepare(header({{1, 0}}), line());
    EXPECT_EQ(module->GetDate(), today());
    prepare(header(), line());
    EXPECT_EQ(module->GetDate(), Date{46023});
    prepare(header({{20, Variant()}}), line());
    // GetDate has no failure value, so a pending label does not hold it back as it does the rules
    // in ItemReadAndPendingLabels.
    module->stopLabel = "Pending";
    EXPECT_EQ(module->GetDate(), today());
}

TEST_F(SalesLine, ItemReadAndPendingLabels) {
    prepare(header(), line({{6, "(Y)"}}));
    forget();
    EXPECT_FALSE(module->GetItem(1));
    EXPECT_EQ(module->stopLabel, "GetItem-A");
    EXPECT_EQ(pendingValues(), "(Y)");
    // One read and no second try. The key is sent in quotes so that the parentheses count as part
    // of the code, while the pending value holds the number without them.
    EXPECT_THAT(calls(), ElementsAre("GetRecordCols 27 [1:'(Y)']"));

    // every procedure returns False at once while a label is pending, reading and writing nothing
    using Rule = bool (Validate::*)(int32_t);
    const Rule rules[] = {&Validate::Init37,       &Validate::Modify37,      &Validate::Validate37_5,
                          &Validate::Validate37_6, &Validate::Validate37_15, &Validate::Validate37_26,
                          &Validate::UpdateUnitPrice, &Validate::FindResUnitCost, &Validate::UpdateAmounts,
                          &Validate::InitOutstandingAmount, &Validate::Validate37_41, &Validate::Validate37_11,
                          &Validate::Validate37_5407, &Validate::Validate37_90, &Validate::GetItem};
    const Variant lines = line({{5, 2}, {6, "1000"}, {15, 3}, {22, 10}});
    for (Rule r : rules) {
        // prepare has to come before the label is set: it starts a fresh round, without the label
        // of the one before.
        prepare(header(), lines);
        module->SetStopLabel("Pending");
        // A marker: a rule that set its own label values in spite of the pending label would
        // overwrite it.
        module->values[1] = "kept";
        forget();
        EXPECT_FALSE((module.get()->*r)(1));
        EXPECT_TRUE(module->lines == lines);
        EXPECT_EQ(module->values[1], Variant("kept"));
        EXPECT_TRUE(calls().empty());
    }
    // The label of the last round is still pending, so the answer is 0 although the box of item
    // 1000 holds 12 pieces. It is kept out of the table because it takes other arguments and
    // returns a number.
    EXPECT_EQ(module->GetQtyPerUnitOfMeasure("1000", "BOX"), 0);
}

TEST_F(SalesLine, BadInputTakesTheErrorPathAndRestoresTheLines) {
    const Variant lines = line({{5, 2}, {6, "1000"}, {15, 3}, {22, 10}, {25, 25}});
    struct Case {
        int32_t field;
        Variant value;
        int32_t row;
        const char* logged;
    };
    // The log names the procedure in which the error arose, which need not be that of the changed
    // field: a bad price in 22 is first noticed in CalcOriginalAmount.
    const Case cases[] = {
        {15, "abc", 1, "2|QLTellmarValidate.Validate.Validate37_15|Type mismatch: cannot convert Text to R8"},
        {22, "ten", 1, "2|QLTellmarValidate.Validate.CalcOriginalAmount|Type mismatch: cannot convert Text to R8"},
        {15, 4, 5, "2|QLTellmarValidate.Validate.Validate37_15|Row number is out of range"},
        // a gross value of 0 cannot carry the discount of a typed amount
        {29, 5, 1, "2|QLTellmarValidate.Validate.Validate37_29|Division by zero"},
    };
    for (const Case& c : cases) {
        Variant used = lines;
        // A price of 0.001 gets past the check for a zero price, but the gross 1 x 0.001 rounds to
        // 0, and that is what the discount is divided by.
        if (c.field == 29) used = line({{5, 2}, {15, 1}, {22, 0.001}, {25, 25}});
        forget();
        Variant r = change(header(), used, c.field, c.value, c.row);
        // An error gives no label, so to the caller it looks like a change that altered nothing.
        // The log entry is what tells the two apart.
        EXPECT_EQ(labelOf(r), "");
        EXPECT_TRUE(linesOf(r) == used);
        const auto log = logged();
        ASSERT_FALSE(log.empty()) << c.logged;
        EXPECT_EQ(log.back(), c.logged);
    }
}

}  // namespace
}  // namespace quellon::modules::testing
