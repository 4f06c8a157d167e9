// The rules of the purchase header on the fixture company: the vendor copies
// and the pay-to choice, the header started afresh when the vendor is removed,
// its defaults by document type, the ship-to of field 72, the order address,
// the business posting group, and the lines updated or rebuilt from the
// header through the routines it shares with the sales header.
#include "modules/support/calendar.h"
#include "modules/validation/sales/tests/header_fixture.h"

namespace quellon::modules::testing {
namespace {

class PurchaseHeader : public HeaderFixture {
protected:
    Variant change(const Variant& head, int32_t field, const Variant& value, const Variant& lines = {}) {
        return validate(38, head, field, value, lines);
    }
    // Two text lines; the second with the changes given.
    static Variant twoLines(const Fields& second = {}) {
        Fields b = {{5, 0}, {4, 20000}, {11, "b"}, {12, "b2"}, {15, 3.0}};
        for (const auto& [k, v] : second) b[k] = v;
        return manyLines({docLine({{5, 0}, {11, "a"}, {15, 2.0}}), docLine(b)});
    }
    // Dates as the store writes them, other values as text.
    static std::string shown(const Variant& record, std::string_view expected) {
        return named(expected, [&](int32_t f) {
            const Variant v = cell(record, f);
            return v.type() == VarType::Date ? Variant(storeDay(v.toDate())) : v;
        });
    }
};

TEST_F(PurchaseHeader, RemovingTheVendorStartsTheHeaderAfreshByDocumentType) {
    const std::string today = storeDay(quellon::modules::today());
    struct Case {
        Fields head;
        std::string expected;
    };
    const Case cases[] = {
        {{{1, 0}}, "1=0;3=H1;108=P-INV+;109=P-RCPT;19=;20=;21=;99=" + today + ";22=Quote H1;98=False"},
        {{{1, 1}}, "108=P-INV+;109=P-RCPT;19=" + today + ";20=" + today + ";21=" + today + ";22=Order H1"},
        {{{1, 2}, {107, "P-INV"}}, "107=P-INV;108=P-INV+;109=P-RCPT;22=Invoice H1"},
        {{{1, 3}, {107, "P-CR"}}, "108=P-CR+;109=;98=True;22=Credit Memo H1"},
        // the old number pairs come back when their first field was set
        {{{1, 3}, {63, "PCM-1"}, {108, "OLD"}, {62, "R-1"}, {109, "OLDR"}}, "108=OLD;63=PCM-1;109=OLDR;62=R-1"},
        {{{1, 5}, {22, "kept?"}}, "108=;109=;22=;20=" + today + ";99=" + today},
    };
    for (const Case& c : cases) {
        Fields head = {{2, "V1"}, {4, "V1"}, {5, "Vega"}, {23, "14D"}, {25, 2.0}, {11700, "X"}};
        for (const auto& [k, v] : c.head) head[k] = v;
        Variant r = change(document(head), 2, "");
        ASSERT_EQ(labelOf(r), "") << c.expected << " " << valuesOf(r);
        EXPECT_EQ(shown(recOf(r), c.expected), c.expected);
        // every other field blank by its type, the ship-to from the company
        EXPECT_EQ(shown(recOf(r), "2=;4=;5=;23=;25=0;11700=;13=Quellon Co;18=Pat;28=BLUE;93="),
                  "2=;4=;5=;23=;25=0;11700=;13=Quellon Co;18=Pat;28=BLUE;93=");
        EXPECT_EQ(cell(recOf(r), 25), Variant(int16_t{0}));
    }
    EXPECT_EQ(readsOf(23), 0u);  // no vendor is read on a removal
}

TEST_F(PurchaseHeader, BuyFromVendorFillsTheHeaderAndChoosesThePayToVendor) {
    struct Case {
        const char* vendor;
        const char* expected;
    };
    const Case cases[] = {
        {"V1",
         "79=Vega;80=V2n;81=1 Quay;83=Oslo;88=0150;89=East;90=NO;84=Vic;74=DOM;116=DOM;114=;115=False;78=NO;70=NO911;"
         "4=V1;5=Vega;6=V2n;7=1 Quay;9=Oslo;85=0150;86=East;87=NO;10=Vic;23=14D;104=BANK;27=POST;29=D1;31=DOM;32=;"
         "37=V1;41=;43=PU;117=1;24=2026-01-15;26=2026-01-08;25=2;119=2;33=0;72=;13=Quellon Co;95="},
        {"V2",
         "79=Wolf;78=SE;90=SE;4=V3;5=Xeno;6=X2;9=Trondheim;10=Xia;23=BIG;104=CASH;94=1;55=2910;27=AIR;32=USD;33=1.25;"
         "37=V3;41=EN;43=PU2;117=2;25=8;119=5;70="},
    };
    for (const Case& c : cases) {
        Variant r = change(document({{95, "OA"}}), 2, c.vendor);
        ASSERT_EQ(labelOf(r), "") << c.vendor << " " << valuesOf(r);
        EXPECT_EQ(shown(recOf(r), c.expected), c.expected);
    }
    Variant r = change(document({{1, 3}}), 2, "V1");
    EXPECT_EQ(fieldsOf(recOf(r), {104}), "104=");
}

TEST_F(PurchaseHeader, VendorLabelsAndAVendorReadOnce) {
    struct Case {
        Fields head;
        int32_t field;
        const char* value;
        bool lines;
        const char* label;
        const char* values;
    };
    const Case cases[] = {
        {{}, 2, "V1", true, "NoLines", ""},
        {{{2, "V1"}}, 4, "V3", true, "NoLines", ""},  // the pay-to rule too, unlike the sales rule
        {{}, 2, "", false, "GetVend-A", "''"},
        {{}, 2, "V(1)", false, "GetVend-A", "'V(1)'"},
        {{}, 2, "V4", false, "Validate38_2-C", "V4"},
        {{}, 2, "V5", false, "Validate38_2-D", "V5"},
        {{{2, "V1"}}, 4, "V4", false, "Validate38_4-A", "V4"},
        {{{2, "V1"}}, 4, "V6", false, "Validate38_4-B", "V6"},
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        const Variant lines = c.lines ? twoLines() : Variant();
        Variant r = change(head, c.field, c.value, lines);
        EXPECT_EQ(labelOf(r), c.label);
        EXPECT_EQ(valuesOf(r), c.values) << c.label;
        EXPECT_TRUE(recOf(r) == head) << c.label;
    }
    prepareHeader(document());
    forget();
    ASSERT_TRUE(module->GetVend("V1"));
    ASSERT_TRUE(module->GetVend("V1"));
    EXPECT_EQ(readsOf(23), 1u);
}

TEST_F(PurchaseHeader, ShipToCustomerAndShipToCode) {
    struct Case {
        Fields head;
        int32_t field;
        const char* value;
        Variant lines;
        const char* expected;
        const char* label;
        const char* values;
    };
    const Case cases[] = {
        // field 72 cleared: the company's address; set: the customer's, through field 12
        {{{72, "C1"}, {93, "X"}}, 72, "", {}, "12=;13=Quellon Co;14=Receiving;15=2 Dock Road;16=Gate B;17=Westport;91=WP1;"
                                              "92=Coastshire;93=;18=Pat;28=BLUE", "", ""},
        {{{12, "HOME"}}, 72, "C1", {}, "12=;13=Alpha;17=Oslo;93=NO;18=Ann;27=POST;28=BLUE", "", ""},
        {{{1, 1}}, 72, "C1", twoLines({{72, 1}}), "", "Validate38_72-A", ""},
        {{{1, 2}}, 72, "C1", twoLines({{72, 1}}), "13=Alpha", "", ""},
        {{{72, "C1"}, {78, "K"}, {105, "K"}, {114, "K"}}, 12, "HOME",
         {}, "13=Alpha Home;14=H2;17=Oslo;91=0151;93=NO;18=Hal;27=PICKUP;28=RED;78=K;105=K;114=K", "", ""},
        {{{72, "C1"}}, 12, "NOPE", {}, "", "Validate38_12-B", "NOPE"},
        {{{12, "HOME"}}, 12, "", {}, "", "Validate38_12-C", ""},
        {{{72, "C1"}}, 12, "HOME", twoLines({{72, 1}}), "", "Validate38_12-A", ""},
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        Variant r = change(head, c.field, c.value, c.lines);
        EXPECT_EQ(labelOf(r), c.label) << c.expected;
        EXPECT_EQ(valuesOf(r), c.values);
        if (*c.label) {
            EXPECT_TRUE(recOf(r) == head);
            continue;
        }
        EXPECT_EQ(shown(recOf(r), c.expected), c.expected);
    }
}

TEST_F(PurchaseHeader, OrderAddressAndBusinessPostingGroup) {
    struct Case {
        Fields head;
        const char* value;
        const char* expected;
        const char* label;
    };
    const Case cases[] = {
        {{{2, "V1"}, {70, "K"}, {74, "K"}},
         "OA", "79=Vega Orders;80=O2;81=7 Pier;82=Shed;83=Oslo;84=Ola;88=0152;89=East;90=NO;78=NO;70=K;74=K", ""},
        {{{2, "V1"}}, "NOPE", "", "Validate38_95-A"},
        {{{2, "V1"}, {95, "OA"}, {74, "EXP"}, {116, "EXPV"}},
         "", "79=Vega;84=Vic;78=NO;70=NO911;74=DOM;116=DOM;114=;115=False", ""},
        {{{2, "V(9)"}, {95, "OA"}}, "", "", "GetVend-A"},
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        Variant r = change(head, 95, c.value);
        EXPECT_EQ(labelOf(r), c.label) << c.expected;
        if (*c.label) {
            EXPECT_TRUE(recOf(r) == head);
            continue;
        }
        EXPECT_EQ(shown(recOf(r), c.expected), c.expected);
    }
    // field 74 (reached through field 95 only): a new group with a default
    // sets 116 and rebuilds the lines; none, an unchanged group or a new vendor do nothing
    struct GroupCase {
        Fields head;
        const char* group;
        const char* field116;
        const char* label;
    };
    const GroupCase groups[] = {
        {{}, "EXP", "EXPV", "RecreatePurchLines-A"},  // the line shipped: the rebuild ran and refused
        {{}, "", "", "RecreatePurchLines-A"},
        {{}, "NOAUTO", "DOM", ""},
        {{{74, "EXP"}}, "EXP", "DOM", ""},
        {{{2, "V3"}}, "EXP", "DOM", ""},
        {{}, "Z(1)", "DOM", "Validate38_74-A"},
    };
    for (const GroupCase& g : groups) {
        Fields head = {{2, "V1"}, {74, "DOM"}, {116, "DOM"}};
        for (const auto& [k, v] : g.head) head[k] = v;
        prepareHeader(document(head), twoLines({{60, 1.0}}));
        module->set(74, g.group);
        if (g.head.count(2)) module->set(2, "V1");
        EXPECT_EQ(module->Validate38_74(), !*g.label) << g.group;
        EXPECT_EQ(module->stopLabel, g.label) << g.group;
        if (std::string_view(g.label) == "Validate38_74-A") EXPECT_EQ(pendingValues(), "'Z(1)'");
        else EXPECT_EQ(textOf(module->f(116)), g.field116) << g.group;
    }
    // field 116 rebuilds only for the same vendor
    prepareHeader(document({{2, "V1"}, {116, "DOM"}}), twoLines({{61, 1.0}}));
    module->set(116, "EXPV");
    EXPECT_FALSE(module->Validate38_116());
    EXPECT_EQ(module->stopLabel, "RecreatePurchLines-B");
    prepareHeader(document({{2, "V2"}, {116, "DOM"}}), twoLines({{61, 1.0}}));
    module->set(2, "V1");
    module->set(116, "EXPV");
    EXPECT_TRUE(module->Validate38_116());
}

TEST_F(PurchaseHeader, DatesTermsCurrencyAndTheLines) {
    struct Case {
        Fields head;
        int32_t field;
        Variant value;
        const char* expected;
        const char* label;
    };
    const Case cases[] = {
        // a new posting date becomes the terms' base date, then the factor follows
        {{{23, "14D"}, {32, "EUR"}, {33, 2.0}}, 20, Date{46100}, "99=2026-03-19;24=2026-04-02;26=2026-03-26;33=2.5", ""},
        {{}, 23, "BIG", "24=2026-02-01;26=2026-01-11;25=8;119=5", ""},
        {{{1, 3}, {25, 1.0}}, 23, "BIG", "23=BIG;25=1", ""},
        {{}, 23, "NONE", "", "Validate38_23-A"},
        {{}, 25, 9.0, "119=5", ""},
        {{{1, 0}}, 32, "USD", "33=1.25", ""},
        {{}, 32, "NOR", "", "UpdateCurrencyFactor-A"},
        {{}, 85, "5003", "9=Bergen", ""},
        {{}, 104, "A(1)", "", "Validate38_104-A"},
        {{}, 118, "X", "", "NoChange"},
        {{{118, "X"}}, 118, "X", "", "NoChange"},
    };
    for (const Case& c : cases) {
        const Variant head = document(c.head);
        Variant r = change(head, c.field, c.value);
        EXPECT_EQ(labelOf(r), c.label) << c.field;
        if (*c.label) {
            EXPECT_TRUE(recOf(r) == head) << c.label;
            continue;
        }
        EXPECT_EQ(shown(recOf(r), c.expected), c.expected);
    }
    // the fields every line takes over, and Modify39 on every line
    Variant r = change(document(), 29, "D9", twoLines());
    EXPECT_EQ(textOf(cell(linesOf(r), 40, 1)) + "|" + textOf(cell(linesOf(r), 40, 2)), "D9|D9");
    prepareHeader(document({{29, "D9"}}), twoLines({{5495, 1.0}}));
    EXPECT_FALSE(module->UpdatePurchLines(33));
    EXPECT_EQ(module->stopLabel, "Modify39-A");
    // a new currency rebuilds the lines: text lines keep their texts, not their quantities
    r = change(document(), 32, "USD", twoLines());
    ASSERT_EQ(labelOf(r), "") << valuesOf(r);
    EXPECT_EQ(fieldsOf(linesOf(r), {4, 11, 12, 15}, 2), "4=20000;11=b;12=b2;15=0");
    // the discount cap reads no record on the purchase side; unchanged under a rule, no line is touched
    prepareHeader(document({{119, 50.0}}), {}, 25);
    forget();
    EXPECT_TRUE(module->Validate38_119());
    EXPECT_TRUE(gateway->calls.empty());
}

}  // namespace
}  // namespace quellon::modules::testing
