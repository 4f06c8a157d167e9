#pragma once
// The sales-line rules on the fixture company "Sales": a sales order header,
// lines built from field lists, and direct calls of the rules on the module's
// state the way the Validate command leaves it before it dispatches.
#include <map>

#include "modules/support/value_text.h"
#include "modules/validation/tests/validation_fixture.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules::testing {

class SalesFixture : public ValidationTest {
protected:
    SalesFixture() {
        company = "Sales";
        initList->add("Key28:1-2-5400-3-4", "1,2,5400,3,4");
        initList->add("Key319:1-4", "1,4");
    }
    void SetUp() override {
        ValidationTest::SetUp();
        select("GetLong", {{"Data", "1"}});  // initialises the module and its column lists
        forget();
    }
    void TearDown() override {
        for (const std::string& c : gateway->calls) EXPECT_TRUE(c.starts_with("GetRecord")) << c;
    }

    using Fields = std::map<int32_t, Variant>;
    // A sales order SO1 in local currency, posted on 2026-01-01, customer discount group CD.
    static Variant header(const Fields& changes = {}) {
        Fields h = {{1, 1}, {3, "SO1"}, {19, Date{46023}}, {20, Date{46023}}, {32, ""}, {33, 0.0}, {35, false},
                    {36, true}, {40, "CD"}, {41, ""}, {119, 0.0}, {2, "C1"}, {21, ""}, {116, "DOM"}, {117, 2}};
        for (const auto& [k, v] : changes) h[k] = v;
        return record(h);
    }
    static Variant record(const Fields& f) {
        std::vector<int32_t> fields;
        std::vector<Variant> row;
        for (const auto& [k, v] : f) {
            fields.push_back(k);
            row.push_back(v);
        }
        return recordArray(fields, {row});
    }
    // The fields every line of the tests carries; a field not given is Empty
    // except the quantity per unit of measure (1).
    static Variant line(const Fields& changes = {}) {
        static const int32_t all[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 22, 23, 25,
                                      26, 27, 28, 29, 30, 32, 34, 35, 36, 37, 40, 41, 42, 43, 45, 52, 55, 57, 58, 59,
                                      60, 61, 63, 69, 72, 75, 77, 85, 86, 87, 89, 90, 91, 92, 93, 95, 96, 99, 100, 101,
                                      5404, 5405, 5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495};
        Fields l;
        for (int32_t f : all) l[f] = Variant();
        l[1] = 1;
        l[3] = "SO1";
        l[4] = 10000;
        l[5404] = 1.0;
        for (const auto& [k, v] : changes) l[k] = v;
        return record(l);
    }
    // The module's state as the command sets it for a line rule of row 1.
    void prepare(const Variant& head, const Variant& lines, int32_t fieldNo = 0) {
        module->xRec = head;
        module->rec = head;
        module->xLines = lines;
        module->lines = lines;
        module->SetStopLabel("");
        module->currentFieldNo = fieldNo;
        ASSERT_TRUE(module->GetSalesHeader()) << module->stopLabel;
    }
    Variant lineField(int32_t field) { return cell(module->lines, field); }
    std::string text(int32_t field) { return textOf(cell(module->lines, field)); }
    std::string pendingValues() {
        std::string out;
        for (int i = 1; i <= 9; ++i) out += (i > 1 ? "|" : "") + textOf(module->values[static_cast<size_t>(i)]);
        while (out.ends_with("|")) out.pop_back();
        return out;
    }
    // A line result of the command: element 1 holds the lines, 2 the label, 3 the values.
    static std::string labelOf(const Variant& r) { return r.array().at(2).toText(); }
    // The values that come with the label (those of an earlier label stay when none is set).
    static std::string valuesOf(const Variant& r) {
        if (labelOf(r).empty()) return "";
        std::string out = pendingOf(r.array().at(3));
        while (out.ends_with("|")) out.pop_back();
        return out;
    }
    static Variant linesOf(const Variant& r) { return r.array().at(1); }
    // The fields an expected "f=v;..." names, as "f=<value(f)>;...", to compare with it.
    template <class Value>
    static std::string named(std::string_view expected, Value value) {
        std::string out;
        while (!expected.empty()) {
            const size_t end = expected.find(';');
            const std::string_view item = expected.substr(0, end);
            const int32_t field = std::stoi(std::string(item.substr(0, item.find('='))));
            out += (out.empty() ? "" : ";") + std::to_string(field) + "=" + textOf(value(field));
            expected = end == std::string_view::npos ? std::string_view() : expected.substr(end + 1);
        }
        return out;
    }
};

}  // namespace quellon::modules::testing
