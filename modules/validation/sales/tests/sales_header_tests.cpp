// The rules of the sales header on the fixture company: the customer copies
// and the bill-to choice, the line checks, ship-to, payment terms and their
// cap, the currency factor, the fields the lines take over, and the lines
// updated or rebuilt from the header. Nothing but reads reaches the ERP.
#include "modules/support/calendar.h"
#include "modules/validation/sales/tests/header_fixture.h"

namespace quellon::modules::testing {
namespace {

class SalesHeader : public HeaderFixture {
protected:
    Variant change(const Variant& head, int32_t field, const Variant& value, const Variant& lines = {}) {
        return validate(36, head, field, value, lines);
    }
    // An item line, a text line and a line attached to the first.
    static Variant threeLines(const Fields& second = {}) {
        Fields text = {{2, "C1"}, {4, 20000}, {5, 0}, {11, "Note"}, {12, "more"}, {15, 5.0}};
        for (const auto& [k, v] : second) text[k] = v;
        return manyLines({docLine({{2, "C1"}, {5, 2}, {6, "1000"}, {11, "Old text"}, {15, 4.0}, {29, 1.0}}),
                          docLine(text), docLine({{2, "C1"}, {4, 30000}, {5, 0}, {11, "Attached"}, {80, 10000}, {15, 1.0}})});
    }
};

TEST_F(SalesHeader, SellToCustomerFillsTheHeaderAndChoosesTheBillToCustomer) {
    struct Case {
        const char* customer;
        const char* expected;
    };
    const Case cases[] = {
        // its own bill-to customer: terms 14D from field 99, discount under the cap
        {"C1",
         "79=Alpha;80=A2;81=1 Road;82=Floor 2;83=Oslo;88=0150;89=East;90=NO;84=Ann;74=DOM;116=DOM;114=TA0;115=False;"
         "70=NO111;4=C1;5=Alpha;6=A2;7=1 Road;8=Floor 2;9=Oslo;85=0150;86=East;87=NO;10=Ann;23=14D;104=BANK;29=D1;"
         "30=D2;31=DOM;32=;34=RETAIL;35=False;36=True;37=C1;40=CD;41=NO;43=SP;71=True;117=1;24=2026-01-15;"
         "26=2026-01-08;25=2;119=2;94=0;55=;33=0;12=;13=Alpha;14=A2;15=1 Road;16=Floor 2;17=Oslo;91=0150;92=East;"
         "93=NO;18=Ann;27=POST;28=BLUE;78=NO;105=DHL"},
        // billed to C3: the bill-to fields and terms are C3's, the sell-to fields
        // C2's; BIG's 8 % is capped at the setup's 5 %; EUR at field 20's rate
        {"C2",
         "79=Beta;80=;81=2 Road;82=;83=Bergen;88=5003;89=North;90=SE;84=Bo;74=DOM;116=DOM;114=;115=False;70=;4=C3;"
         "5=Gamma;6=G2;7=3 Road;8=;9=Trondheim;85=7000;86=South;87=DE;10=Gus;23=BIG;104=CASH;29=D3;30=;31=FOR;"
         "32=EUR;34=WHOLE;35=True;36=False;37=C3;40=BIG;41=EN;43=SP2;71=False;117=2;24=2026-02-01;26=2026-01-11;"
         "25=8;119=5;94=1;55=2910;33=2;12=;13=Beta;14=;15=2 Road;16=;17=Bergen;91=5003;92=North;93=SE;18=Bo;27=;"
         "28=;78=SE;105="},
    };
    for (const Case& c : cases) {
        forget();
        Variant r = change(document(), 2, c.customer);
        ASSERT_EQ(labelOf(r), "") << c.customer << " " << logged().size();
        std::string got = named(c.expected, [&](int32_t f) {
            const Variant v = cell(recOf(r), f);
            return v.type() == VarType::Date ? Variant(storeDay(v.toDate())) : v;
        });
        EXPECT_EQ(got, c.expected) << c.customer;
    }
    // a credit memo gets no payment method whatever the customer holds
    Variant r = change(document({{1, 3}}), 2, "C1");
    EXPECT_EQ(fieldsOf(recOf(r), {104, 23, 25}), "104=;23=14D;25=0");
}

TEST_F(SalesHeader, CustomerLabelsHandBackTheRecordAndLinesAsSent) {
    struct Case {
        Fields head;
        int32_t field;
        Variant value;
        Variant lines;
        const char* label;
        const char* values;
    };
    const Variant fieldRowOnly = [] {
        SafeArray a = SafeArray::matrix(0, 0, 0, 0);
        a.at(0, 0) = 1;
        return Variant(std::move(a));
    }();
    const Case cases[] = {
        {{}, 2, "C1", threeLines(), "NoLines", ""},
        {{}, 2, "C1", fieldRowOnly, "NoLines", ""},
        {{{2, "C1"}}, 2, "", {}, "Validate36_2-A", ""},
        {{}, 2, "", {}, "GetCust-A", "''"},
        {{}, 2, "C(9)", {}, "GetCust-A", "'C(9)'"},
        {{}, 2, "C4", {}, "Validate36_2-E", "C4"},
        {{}, 2, "C5", {}, "Validate36_2-F", "C5"},
        {{{2, "C1"}}, 4, "C4", {}, "Validate36_4-C", "C4"},
        {{{2, "C1"}}, 4, "C6", {}, "Validate36_4-D", "C6"},
        // the bill-to customer of an order may not change once a line is shipped
        {{{2, "C1"}, {4, "C1"}}, 4, "C3", threeLines({{60, 2.0}}), "Validate36_4-A", ""},
        {{{1, 2}, {2, "C1"}, {4, "C1"}}, 4, "C3", threeLines({{63, "S-1"}}), "Validate36_4-B", ""},
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        Variant r = change(head, c.field, c.value, c.lines);
        EXPECT_EQ(labelOf(r), c.label) << c.label;
        EXPECT_EQ(valuesOf(r), c.values) << c.label;
        EXPECT_TRUE(recOf(r) == head) << c.label;
        EXPECT_TRUE(linesOf(r) == c.lines) << c.label;
    }
    // an order's lines with nothing shipped pass the check (and are rebuilt for the new customer)
    Variant r = change(document({{2, "C1"}, {4, "C1"}}), 4, "C3", threeLines({{60, 0.0}}));
    EXPECT_EQ(labelOf(r), "");
    EXPECT_EQ(fieldsOf(recOf(r), {4, 5, 32}), "4=C3;5=Gamma;32=EUR");
}

TEST_F(SalesHeader, CustomerIsReadOnceWhenAskedTwice) {
    prepareHeader(document());
    forget();
    ASSERT_TRUE(module->GetCust("C1"));
    ASSERT_TRUE(module->GetCust("C1"));
    EXPECT_EQ(readsOf(18), 1u);
    ASSERT_TRUE(module->GetCust("C3"));
    EXPECT_EQ(readsOf(18), 2u);
    // a record another command left in the buffer is read again, even for the same number
    Validate::Buffer& b = module->buffer(18);
    SafeArray copy = b.rec.array();
    copy.at(copy.lbound(1) + 1) = "Not from GetCust";
    b.rec = Variant(std::move(copy));
    ASSERT_TRUE(module->GetCust("C3"));
    EXPECT_EQ(readsOf(18), 3u);
    EXPECT_EQ(textOf(module->bufferValue(18, 2)), "Gamma");
}

TEST_F(SalesHeader, ShipToCodeFillsTheAddressFromTheShipToOrTheCustomer) {
    struct Case {
        const char* code;
        const char* expected;
        const char* label;
        const char* values;
    };
    const Case cases[] = {
        {"HOME",
         "13=Alpha Home;14=H2;15=9 Lane;16=Back;17=Oslo;91=0151;92=West;93=NO;18=Hal;27=PICKUP;28=RED;78=NO;105=UPS;"
         "114=TA1",
         "", ""},
        {"WORK", "13=Alpha Works;17=Drammen;28=BLUE;114=OLD", "", ""},  // no tax area: 114 stays
        {"", "13=Alpha;17=Oslo;27=POST;28=BLUE;105=DHL;114=OLD", "", ""},
        {"NOPE", "", "Validate36_12-B", "NOPE"},
    };
    for (const Case& c : cases) {
        Variant r = change(document({{2, "C1"}, {4, "C1"}, {114, "OLD"}, {12, "X"}}), 12, c.code);
        EXPECT_EQ(labelOf(r), c.label) << c.code;
        EXPECT_EQ(valuesOf(r), c.values);
        if (!*c.label) {
            EXPECT_EQ(named(c.expected, [&](int32_t f) { return cell(recOf(r), f); }), c.expected);
        }
    }
    // a blank code reads the bill-to customer after the sell-to customer, and only a set one
    forget();
    change(document({{2, "C2"}, {4, "C3"}, {12, "X"}}), 12, "");
    EXPECT_EQ(readsOf(18), 2u);
    forget();
    change(document({{2, "C2"}, {12, "X"}}), 12, "");
    EXPECT_EQ(readsOf(18), 1u);
    // an order whose lines carry field 72 keeps its ship-to code; a line with an Empty 72 passes
    Variant r = change(document({{2, "C1"}, {4, "C1"}}), 12, "WORK", threeLines({{72, 1}}));
    EXPECT_EQ(labelOf(r), "Validate36_12-A");
    r = change(document({{1, 2}, {2, "C1"}, {4, "C1"}}), 12, "WORK", threeLines({{72, 1}}));
    EXPECT_EQ(labelOf(r), "");
}

TEST_F(SalesHeader, ShipToChangeOfTheTaxAreaRebuildsTheLines) {
    // HOME brings tax area TA1: the lines are entered again (the item line's stale amount goes)
    Variant r = change(document({{2, "C1"}, {4, "C1"}, {114, "TA0"}, {116, "DOM"}}), 12, "HOME", threeLines());
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    EXPECT_EQ(fieldsOf(linesOf(r), {6, 11, 15, 29}), "6=1000;11=Bicycle;15=4;29=360");
    // WORK leaves the tax area and field 78 as they were: the lines are not touched
    r = change(document({{2, "C1"}, {4, "C1"}, {114, "TA0"}, {78, "NO"}}), 12, "WORK", threeLines());
    EXPECT_EQ(fieldsOf(linesOf(r), {11, 29}), "11=Old text;29=1");
}

TEST_F(SalesHeader, PaymentTermsSetTheDatesAndTheCappedDiscount) {
    struct Case {
        Fields head;
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
        const char* values;
    };
    const Case cases[] = {
        {{}, 23, "14D", "24=2026-01-15;26=2026-01-08;25=2;119=2", "", ""},
        {{}, 23, "BIG", "24=2026-02-01;26=2026-01-11;25=8;119=5", "", ""},
        {{}, 23, "", "24=2026-01-01;26=2026-01-01;25=0;119=0", "", ""},
        {{{99, Variant()}}, 23, "14D", "24=;26=;25=0;119=0", "", ""},
        {{{1, 3}, {24, Date{46000}}, {25, 1.0}}, 23, "BIG", "24=2025-12-09;26=;25=1;119=0", "", ""},
        {{{23, "14D"}}, 99, Date{46053}, "24=2026-02-14;26=2026-02-07;25=2;119=2", "", ""},
        {{}, 25, 5.0, "119=5", "", ""},
        {{}, 25, 6.0, "119=5", "", ""},
        {{}, 23, "A(1)", "", "Validate36_23-A", "'A(1)'"},
    };
    for (const Case& c : cases) {
        Variant r = change(document(c.head), c.field, c.value);
        EXPECT_EQ(labelOf(r), c.label) << c.expected;
        EXPECT_EQ(valuesOf(r), c.values);
        if (*c.label) continue;
        EXPECT_EQ(named(c.expected,
                        [&](int32_t f) {
                            const Variant v = cell(recOf(r), f);
                            return v.type() == VarType::Date ? Variant(storeDay(v.toDate())) : v;
                        }),
                  c.expected);
    }
    // a date field holding a text is a run-time error: logged, no label, the record as sent
    const Variant head = document({{99, "soon"}});
    Variant r = change(head, 23, "14D");
    EXPECT_EQ(labelOf(r), "");
    EXPECT_TRUE(recOf(r) == head);
    ASSERT_FALSE(logged().empty());
    EXPECT_THAT(logged().front(), ::testing::HasSubstr("Validate36_23"));
}

TEST_F(SalesHeader, CurrencyFactorOfQuotesTodayAndOfOtherDocumentsAtThePostingDate) {
    struct Case {
        Fields head;
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
    };
    const Case cases[] = {
        {{{1, 0}}, 32, "EUR", "32=EUR;33=2.5", ""},  // today is past the second rate
        {{}, 32, "EUR", "32=EUR;33=2", ""},
        {{{32, "EUR"}, {33, 2.0}}, 20, Date{46100}, "33=2.5", ""},
        {{{32, "EUR"}, {33, 2.0}}, 32, "", "32=;33=0", ""},
        {{}, 20, Date{46100}, "33=0", ""},  // no currency: nothing to do
        {{}, 32, "NOR", "", "UpdateCurrencyFactor-A"},
        {{}, 32, "ZZZ", "", "UpdateCurrencyFactor-A"},  // an unknown code has no rate either
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        Variant r = change(head, c.field, c.value);
        EXPECT_EQ(labelOf(r), c.label) << c.expected;
        if (*c.label) {
            EXPECT_TRUE(recOf(r) == head);
            continue;
        }
        EXPECT_EQ(named(c.expected, [&](int32_t f) { return cell(recOf(r), f); }), c.expected);
    }
    // a blank code's factor is the integer 0
    Variant r = change(document({{32, "EUR"}}), 32, "");
    EXPECT_EQ(cell(recOf(r), 33), Variant(int16_t{0}));
}

TEST_F(SalesHeader, CurrencyChangeRebuildsTheLinesAndANewFactorReachesThem) {
    const Variant head = document({{2, "C1"}, {4, "C1"}, {116, "DOM"}, {40, "CD"}});
    // to EUR: rebuilt, the item priced in EUR at factor 2
    Variant r = change(head, 32, "EUR", threeLines());
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    EXPECT_EQ(fieldsOf(recOf(r), {32, 33}), "32=EUR;33=2");
    EXPECT_EQ(fieldsOf(linesOf(r), {6, 15, 22}), "6=1000;15=4;22=9");
    EXPECT_EQ(fieldsOf(linesOf(r), {5, 11, 12, 15}, 2), "5=0;11=Note;12=more;15=0");
    EXPECT_EQ(fieldsOf(linesOf(r), {4, 5, 6, 11, 80, 15}, 3), "4=30000;5=0;6=;11=Attached;80=10000;15=");
    // the same code again with a new posting date only carries the new factor
    const Variant inEur = document({{2, "C1"}, {4, "C1"}, {32, "EUR"}, {33, 2.0}, {20, Date{46100}}});
    r = change(inEur, 32, "EUR", linesOf(r));
    EXPECT_EQ(fieldsOf(recOf(r), {33}), "33=2.5");
    // a rebuild that fails on the second line hands back the lines as sent
    const Variant bad = threeLines({{6, "NOSUCH"}, {5, 2}});
    r = change(head, 32, "EUR", bad);
    EXPECT_EQ(labelOf(r), "Validate37_6-K");
    EXPECT_TRUE(linesOf(r) == bad);
    EXPECT_TRUE(recOf(r) == head);
}

TEST_F(SalesHeader, RecreateRefusesLinesWithOneOfSixFieldsLineByLine) {
    struct Case {
        Fields first, second;
        const char* label;
    };
    const Case cases[] = {
        {{{60, 1.0}}, {}, "RecreateSalesLines-A"},     {{{61, 1.0}}, {}, "RecreateSalesLines-B"},
        {{{5495, 1.0}}, {}, "RecreateSalesLines-C"},   {{{63, "S"}}, {}, "RecreateSalesLines-D"},
        {{{71, "P"}}, {}, "RecreateSalesLines-E"},     {{{97, "J"}}, {}, "RecreateSalesLines-F"},
        {{{97, "J"}}, {{60, 1.0}}, "RecreateSalesLines-F"},  // the first line is tested whole first
        {{}, {{61, 1.0}}, "RecreateSalesLines-B"},
    };
    for (const Case& c : cases) {
        Fields first = {{5, 0}, {11, "a"}}, second = {{5, 0}, {4, 20000}, {11, "b"}};
        for (const auto& [k, v] : c.first) first[k] = v;
        for (const auto& [k, v] : c.second) second[k] = v;
        const Variant lines = manyLines({docLine(first), docLine(second)});
        prepareHeader(document(), lines);
        EXPECT_FALSE(module->RecreateSalesLines());
        EXPECT_EQ(module->stopLabel, c.label);
        EXPECT_TRUE(module->lines == lines);
    }
    // Empty lines: nothing to do
    prepareHeader(document());
    EXPECT_TRUE(module->RecreateSalesLines());
    EXPECT_TRUE(module->UpdateSalesLines(21));
    // a direct rebuild failing on the second line leaves the first rebuilt and the third empty
    prepareHeader(document({{2, "C1"}, {116, "DOM"}}), threeLines({{5, 2}, {6, "NOSUCH"}}));
    EXPECT_FALSE(module->RecreateSalesLines());
    EXPECT_EQ(module->stopLabel, "Validate37_6-K");
    EXPECT_EQ(fieldsOf(module->lines, {6, 11}), "6=1000;11=Bicycle");
    EXPECT_EQ(fieldsOf(module->lines, {4, 11, 80}, 3), "4=;11=;80=");
}

TEST_F(SalesHeader, UpdateSalesLinesCopiesTheFieldAndRunsTheLineRuleAndModify) {
    struct Case {
        int32_t headerField, lineField;
        const char* value;
    };
    const Case cases[] = {{21, 10, "2026-03-01"}, {29, 40, "D9"}, {30, 41, "E9"}, {76, 78, "T1"},
                          {77, 79, "NT"},         {97, 81, "EP"}, {101, 82, "AR"}, {102, 83, "TS"}};
    for (const Case& c : cases) {
        const Variant value = c.headerField == 21 ? Variant(Date{46082}) : Variant(c.value);
        Variant r = change(document({{2, "C1"}}), c.headerField, value, threeLines());
        ASSERT_EQ(labelOf(r), "") << c.headerField << " " << valuesOf(r);
        for (int32_t row = 1; row <= 3; ++row)
            EXPECT_EQ(cell(linesOf(r), c.lineField, row), value) << c.headerField << " row " << row;
    }
    // the second line's Modify37 refuses: the first two have the value, the third not
    prepareHeader(document({{29, "D9"}}), threeLines({{5495, 1.0}}));
    EXPECT_FALSE(module->UpdateSalesLines(29));
    EXPECT_EQ(module->stopLabel, "Modify37-A");
    EXPECT_EQ(textOf(cell(module->lines, 40, 1)) + "|" + textOf(cell(module->lines, 40, 2)) + "|" +
                  textOf(cell(module->lines, 40, 3)),
              "D9|D9|");
    // 33: the unit price rule on lines with a type (the item line's stale
    // amount is worked out again), Modify37 on all; another number runs Modify37 alone
    prepareHeader(document({{2, "C1"}}), threeLines({{29, 7.0}, {22, 10.0}}));
    ASSERT_TRUE(module->UpdateSalesLines(33));
    EXPECT_EQ(textOf(cell(module->lines, 29, 1)), "0");
    EXPECT_EQ(textOf(cell(module->lines, 29, 2)), "7");
    prepareHeader(document({{2, "C1"}}), threeLines({{5495, 1.0}}));
    EXPECT_FALSE(module->UpdateSalesLines(5));
    EXPECT_EQ(module->stopLabel, "Modify37-A");
    EXPECT_EQ(textOf(cell(module->lines, 29, 1)), "1");
}

TEST_F(SalesHeader, DiscountCapAndTheLinesItsChangeRecalculates) {
    prepareHeader(document({{119, 5.0}}));
    EXPECT_TRUE(module->Validate36_119());
    prepareHeader(document({{119, 5.01}}));
    EXPECT_FALSE(module->Validate36_119());
    EXPECT_EQ(module->stopLabel, "Validate36_119-B");
    // unchanged under a field's rule: no line is recalculated
    const Variant lines = threeLines({{5, 2}, {6, "1000"}, {22, 90.0}, {15, 2.0}});
    prepareHeader(document({{2, "C1"}, {119, 2.0}}), lines, 25);
    EXPECT_TRUE(module->Validate36_119());
    EXPECT_TRUE(module->lines == lines);
    // changed: the lines with a type and a quantity get their amounts again
    prepareHeader(document({{2, "C1"}, {119, 0.0}}), lines, 25);
    module->set(119, 2.0);
    EXPECT_TRUE(module->Validate36_119());
    EXPECT_EQ(fieldsOf(module->lines, {29}, 1) + " " + fieldsOf(module->lines, {29}, 2) + " " +
                  fieldsOf(module->lines, {29}, 3),
              "29=0 29=180 29=");
    // no setup record is the connector's answer here: the error path
    prepareHeader(document());
    gateway->failOperation = "GetRecordCols";
    gateway->failTable = 98;
    gateway->failCode = 4001;
    EXPECT_FALSE(module->Validate36_119());
    EXPECT_EQ(module->stopLabel, "");
}

TEST_F(SalesHeader, CodeLookupsAndPaymentMethod) {
    struct Case {
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
        const char* values;
    };
    const Case cases[] = {
        {85, "0150", "9=Oslo", "", ""},     {88, "5003", "83=Bergen", "", ""}, {91, "A(1)", "17=Paren City", "", ""},
        {85, "9999", "9=Kept", "", ""},     {85, "", "9=Kept", "", ""},
        {104, "CASH", "94=1;55=2910", "", ""}, {104, "", "94=0;55=", "", ""},
        {104, "A(1)", "", "Validate36_104-A", "'A(1)'"},
    };
    for (const Case& c : cases) {
        forget();
        Variant r = change(document({{9, "Kept"}, {94, 3}, {55, "X"}}), c.field, c.value);
        EXPECT_EQ(labelOf(r), c.label) << c.field;
        EXPECT_EQ(valuesOf(r), c.values);
        if (!*c.label) {
            EXPECT_EQ(named(c.expected, [&](int32_t f) { return cell(recOf(r), f); }), c.expected);
        }
    }
    // a blank code is looked up as the empty literal; a blank method reads nothing and writes the integer 0
    forget();
    change(document(), 85, "");
    EXPECT_EQ(readsOf(225), 1u);
    EXPECT_NE(std::find(gateway->calls.begin(), gateway->calls.end(), "GetRecordCols 225 [1:'']"), gateway->calls.end());
    forget();
    Variant r = change(document(), 104, "");
    EXPECT_EQ(readsOf(289), 0u);
    EXPECT_EQ(cell(recOf(r), 94), Variant(int16_t{0}));
}

}  // namespace
}  // namespace quellon::modules::testing

namespace quellon::modules::testing {
namespace {

TEST_F(SalesHeader, CzechVersionCopiesTheRegistrationOfTheBillToCustomer) {
    // billed to C3: fields 70 and 11700 end with the bill-to customer's, in any case of the init value
    for (const char* version : {"CZ", "cz"}) {
        initList->deleteValueByKey("LanguageVersion");
        initList->add("LanguageVersion", version);
        Variant r = validate(36, document({{11700, "OLD"}}), 2, "C2");
        ASSERT_EQ(labelOf(r), "") << valuesOf(r);
        EXPECT_EQ(fieldsOf(recOf(r), {70, 11700}), "70=DE333;11700=REG-C3") << version;
    }
    initList->deleteValueByKey("LanguageVersion");
    initList->add("LanguageVersion", "EN");
    Variant r = validate(36, document({{11700, "OLD"}}), 2, "C2");
    EXPECT_EQ(fieldsOf(recOf(r), {70, 11700}), "70=;11700=OLD");
}

TEST_F(SalesHeader, BillToRuleRebuildsTheLinesOnlyForAnotherCustomer) {
    // a changed bill-to customer rebuilds the lines, the same one does not
    const Variant head = document({{2, "C1"}, {4, "C1"}, {116, "DOM"}});
    Variant r = validate(36, head, 4, "C1", threeLines());
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    // not rebuilt; the new payment discount (0 to 2) recomputed the item line's amount
    EXPECT_EQ(fieldsOf(linesOf(r), {11, 29}), "11=Old text;29=0");
    r = validate(36, head, 4, "C3", threeLines());
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    EXPECT_EQ(fieldsOf(linesOf(r), {11}), "11=Bicycle");
    // the same sell-to customer entered again still copies everything
    r = validate(36, document({{2, "C1"}, {4, "C1"}}), 2, "C1");
    ASSERT_EQ(labelOf(r), "");
    EXPECT_EQ(fieldsOf(recOf(r), {5, 23}), "5=Alpha;23=14D");
}

// A company without the general ledger and purchases setups.
class HeaderWithoutSetups : public HeaderFixture {
protected:
    HeaderWithoutSetups() { company = "HeaderBare"; }
    void state(const Variant& head) {
        module->xRec = head;
        module->rec = head;
        module->lines = module->xLines = Variant();
        module->SetStopLabel("");
        module->currentFieldNo = 0;
    }
};

TEST_F(HeaderWithoutSetups, MissingSetupsStopWithTheirLabels) {
    struct Case {
        Fields head;
        bool (Validate::*rule)();
        const char* label;
    };
    const Case cases[] = {
        {{}, &Validate::Validate36_25, "Validate36_25-A"},
        {{}, &Validate::Validate38_25, "Validate38_25-A"},
        {{}, &Validate::Validate36_119, "Validate36_119-A"},
        {{{1, 3}}, &Validate::InitRecord38, "InitRecord38-A"},  // a credit memo needs the ledger setup
    };
    for (const Case& c : cases) {
        state(document(c.head));
        EXPECT_FALSE((module.get()->*c.rule)());
        EXPECT_EQ(module->stopLabel, c.label);
    }
    // removing the vendor needs the purchases setup
    Variant r = validate(38, document({{2, "V1"}}), 2, "");
    EXPECT_EQ(labelOf(r), "SelectResultSet-A");  // the command's own step reads the ledger setup first
    state(document({{2, "V1"}}));
    module->set(2, "");
    EXPECT_FALSE(module->Validate38_2());
    EXPECT_EQ(module->stopLabel, "Validate38_2-B");
    // a web setup table that is no number takes the error path
    initList->deleteValueByKey("Websetup");
    initList->add("Websetup", "Quellon");
    state(document());
    forget();
    EXPECT_FALSE(module->InitRecord38());
    EXPECT_EQ(module->stopLabel, "");
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_THAT(logged()[0], ::testing::HasSubstr("Init value 'Websetup' must be a number"));
}

}  // namespace
}  // namespace quellon::modules::testing
