// Basket: prices and totals the shopper's basket (the rows of calcTable, each
// an Item and a Quantity), lists the addresses an order can go to and turns
// the basket into a sales order for the logged-in user's customer.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/shop/add_order.h"
#include "modules/shop/price_columns.h"
#include "modules/shop/shop_classes.h"
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

// One basket row, read out of calcTable once so that pricing and order writing work from the same
// values. The item stays a Variant exactly as the table gave it, while the quantity is already a
// number.
struct BasketLine {
    Variant item;
    double quantity;
};

// The basket's rows; fails for an empty basket and for a table without the
// two columns.
std::vector<BasketLine> basketLines(const CommandCall& call) {
    // The object pointer is tested as well as the type, because the next line dereferences it.
    if (!call.calcTable.isObject() || !call.calcTable.object()) fail("The basket is empty");
    Object& table = *call.calcTable.object();
    const int32_t count = table.call("count").toI4();
    // Callers rely on at least one line: they build matrices with lines.size() - 1 or n as the
    // upper bound, which an empty basket would turn into an invalid range.
    if (count <= 0) fail("The basket is empty");
    bool item = false, quantity = false;
    const int32_t columns = table.call("columnCount").toI4();
    // Columns may stand in any order and in any letter case, and further columns are ignored. Both
    // flags accumulate over the whole loop, so a later column cannot clear an earlier match.
    for (int32_t c = 0; c < columns; ++c) {
        const std::string name = textOf(table.call("getColNameByIndex", {c}));
        item = item || text::iequals(name, "Item");
        quantity = quantity || text::iequals(name, "Quantity");
    }
    // One column is named per failure: Item when it is missing, even if Quantity is missing too,
    // and Quantity only when Item was found.
    if (!item || !quantity) fail(std::string("Parameter 'calcTable' has no column '") + (item ? "Quantity" : "Item") + "'");
    std::vector<BasketLine> lines;
    lines.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        // A cell may hold a number or a text. Numbers are taken directly, and anything else goes
        // through its text form.
        Variant q = table.call("getFieldByIndex", {i, "Quantity"});
        lines.push_back({table.call("getFieldByIndex", {i, "Item"}),
                         q.isNumeric() ? q.toR8() : numericValue(textOf(q))});
    }
    return lines;
}

// Customer, item and quantity are all set before calculatePrice runs, so nothing of the previous
// line takes part in the calculation. The result is a reference to the library's price object, not
// a copy: read what is needed from it before pricing the next line.
CMPrice& priced(ShopModule& m, const std::string& customer, const BasketLine& line) {
    CMPrice& price = *m.shop().PriceObject();
    price.PriceCustomerNo(customer);
    price.PriceItemNo(line.item);
    price.PriceQuantity(line.quantity);
    calculatePrice(price, line.item);
    return price;
}

// Line amounts and the quantity are resolved here, and every other name is passed on to
// priceColumn. The names tested here win should priceColumn know them too. A result without a
// value means an unknown name, which basketData turns into a failure.
std::optional<Variant> basketColumn(const CMPrice& p, const BasketLine& line, std::string_view name) {
    using text::iequals;
    if (iequals(name, "Amount")) return Variant(p.LineAmount());
    if (iequals(name, "AmountIncVAT")) return Variant(p.LineAmountIncVAT());
    if (iequals(name, "Quantity")) return Variant(line.quantity);
    if (iequals(name, "VATAmount")) return Variant(p.LineVATAmount());
    return priceColumn(p, name);
}

// Answers one row per basket line, in basket order. Each line is read and priced by itself, so an
// item that stands in two lines gets two rows, each with its own quantity and amounts.
Variant basketData(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    requireFields(m, call);
    const Variant location = ModuleFrame::param(call, "Location");
    if (isBlankValue(location)) fail("Parameter 'Location' cannot be empty");
    const std::vector<BasketLine> lines = basketLines(call);
    call.norm = lib.FindFields(call.fields, "norm.");
    // Selecting calculated fields alone is not enough: the record read below needs at least one
    // column of table 27.
    if (call.norm.isEmpty()) fail("No field 'norm.' selected");
    call.calc = lib.FindFields(call.fields, "calc.");
    Variant key = lib.GetKey("Key27:1-67");
    const int32_t width = static_cast<int32_t>(call.fields.array().size());
    const int32_t names = call.calc.isEmpty() ? 0 : static_cast<int32_t>(call.calc.array().size());
    // With calculated fields a row is as wide as the whole field selection, without them as wide
    // as the norm. part. Two lines with norm.1, norm.3 and calc.Amount give rows 0 to 1 and
    // columns 0 to 2; without calc.Amount the columns run from 0 to 1.
    SafeArray answer = SafeArray::matrix(0, static_cast<int32_t>(lines.size()) - 1, 0,
                                         call.calc.isEmpty() ? static_cast<int32_t>(call.norm.array().size()) - 1
                                                             : width - 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const BasketLine& line = lines[i];
        // The item goes through AsFilter to match as a value, but the location is passed as plain
        // text because it may itself be a filter, such as the one Locations returns for the
        // default location.
        Variant record = m.readRecord(27, filterRows({{1, lib.AsFilter(line.item)}, {67, textOf(location)}}),
                                      call.norm, key);
        if (record.isEmpty()) fail("Item data cannot be found (item '" + textOf(line.item) + "')");
        // The record comes back as a one-dimensional array. TransformArray makes it a
        // two-dimensional row, the shape that the join and the copy below index.
        Variant row = lib.TransformArray(record);
        // The customer number and the price are needed for calculated fields only, so a selection
        // without them skips both.
        if (names > 0) {
            CMPrice& price = priced(m, customerNumber(m), line);
            SafeArray computed = SafeArray::matrix(0, 0, 0, names - 1);
            for (int32_t c = 0; c < names; ++c) {
                const std::string name = textOf(call.calc.array().at(call.calc.array().lbound(1) + c));
                std::optional<Variant> value = basketColumn(price, line, name);
                // One unknown name fails the whole command, so no answer with missing cells is
                // returned.
                if (!value) fail("Unknown field '" + name + "'");
                computed.at(0, c) = std::move(*value);
            }
            row = lib.GetResultset(call.fields, call.norm, call.calc, "norm.", "calc.", row, Variant(std::move(computed)));
            if (!row.isArray()) fail("Basket row cannot be joined (item '" + textOf(line.item) + "')");
        }
        const SafeArray& r = row.array();
        // Cells are copied by their distance from the lower bound, so the answer is zero-based
        // whatever bounds the joined row has.
        for (int32_t c = r.lbound(2); c <= r.ubound(2); ++c)
            answer.at(static_cast<int32_t>(i), c - r.lbound(2)) = r.at(r.lbound(1), c);
    }
    return Variant(std::move(answer));
}

// Money added as the four-decimal currency type does it: exact to 1/10000.
struct Total {
    // The sum is kept as an integer count of 1/10000 and becomes a double only in value(), so no
    // binary rounding builds up over the lines. Three times 19.99 is 3 x 199900 = 599700, which
    // reads back as 59.97.
    int64_t scaled = 0;
    void add(Currency c) { scaled += c.scaled; }
    double value() const { return currencyToDouble(Currency{scaled}); }
};

// Prices every line once, adds up three sums and then fills a single row whose columns follow the
// order of the selected calc. names. Fields with the norm. prefix get no column here.
Variant basketTotal(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string customer = customerNumber(m);
    requireFields(m, call);
    const std::vector<BasketLine> lines = basketLines(call);
    Variant names = lib.FindFields(call.fields, "calc.");
    if (names.isEmpty()) fail("No field 'calc.' selected");
    Total total, totalIncVAT, vat;
    bool discountAllowed = false;
    Variant discount;
    for (const BasketLine& line : lines) {
        CMPrice& price = priced(m, customer, line);
        total.add(price.LineAmount());
        totalIncVAT.add(price.LineAmountIncVAT());
        vat.add(price.LineVATAmount());
        // The first line that allows an invoice discount decides its value, and later lines are
        // not asked. With lines that give "not allowed", 5 and 3, InvDisc is 5. When no line
        // allows one, discount stays an empty Variant. It is only reported: none of the sums is
        // reduced by it here.
        if (!discountAllowed && price.InvDiscAllowed()) {
            discountAllowed = true;
            discount = price.InvDisc();
        }
    }
    const SafeArray& n = names.array();
    SafeArray answer = SafeArray::matrix(0, 0, 0, static_cast<int32_t>(n.size()) - 1);
    for (int32_t c = 0; c < static_cast<int32_t>(n.size()); ++c) {
        const std::string name = textOf(n.at(n.lbound(1) + c));
        using text::iequals;
        if (iequals(name, "InvDisc")) answer.at(0, c) = discount;
        else if (iequals(name, "InvDiscAllowed")) answer.at(0, c) = discountAllowed;
        else if (iequals(name, "Total")) answer.at(0, c) = total.value();
        else if (iequals(name, "TotalIncVAT")) answer.at(0, c) = totalIncVAT.value();
        else if (iequals(name, "VATTotal")) answer.at(0, c) = vat.value();
        else fail("Unknown field '" + name + "'");
    }
    return Variant(std::move(answer));
}

// "a, b, c": the non-empty texts after the first.
std::string joined(std::string first, const SafeArray& a, int32_t row, bool twoDims) {
    // Starts at the second column because the caller has already supplied the first text. Blank
    // cells are skipped together with their comma, so "A" with the cells "B", "" and "C" gives "A,
    // B, C". The row argument counts only for two-dimensional arrays.
    for (int32_t c = 1; c <= 3; ++c) {
        const Variant& v = twoDims ? a.at(row, a.lbound(2) + c) : a.at(a.lbound(1) + c);
        std::string t = textOf(v);
        if (!t.empty()) first += ", " + t;
    }
    return first;
}

// Row 0 is the customer's own address under the DefaultAddress text, followed by one row per
// ship-to record. Column 0 holds the code and column 1 a readable address.
Variant shipToAddress(ModuleFrame& frame, CommandCall&) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string customer = customerNumber(m);
    // One column list serves both tables, so joined() can take fields 5, 7 and 8 from either.
    // Field 2 is used differently: for table 18 it opens the address text, for table 222 it is the
    // code in column 0.
    Variant columns = columnList({2, 5, 7, 8});
    Variant own = m.readRecord(18, filterRows({{1, lib.AsFilter(customer)}}), columns, lib.GetKey("Key18:1"));
    if (own.isEmpty()) fail("Customer '" + customer + "' cannot be found");
    Variant others = m.readSet(222, filterRows({{1, lib.AsFilter(customer)}}), columns, lib.GetKey("Key222:1"));
    const int32_t count = rowCount(others);
    // The upper bound is count, not count - 1, to leave room for the customer's own row. With no
    // ship-to records that row is the whole answer and the loop never touches others.
    SafeArray answer = SafeArray::matrix(0, count, 0, 1);
    answer.at(0, 0) = std::string(CMAddOrder::DefaultAddress);
    answer.at(0, 1) = joined(textOf(own.array().at(own.array().lbound(1))), own.array(), 0, false);
    for (int32_t k = 0; k < count; ++k) {
        const SafeArray& a = others.array();
        const int32_t i = a.lbound(1) + k;
        char number[16];
        // Pads to two digits, so index 0 gives "01". Sixteen bytes hold any int32_t with its sign
        // and the terminator.
        std::snprintf(number, sizeof number, "%02d", i + 1);
        answer.at(k + 1, 0) = a.at(i, a.lbound(2));
        answer.at(k + 1, 1) = joined(number, a, i, true);
    }
    return Variant(std::move(answer));
}

// The requested date when it reads as one, else today; never before today.
Date shipmentDate(const Variant& value) {
    // Today is read once, so the fallback and the comparison at the end use the same day even
    // around midnight.
    const Date day = today();
    Date wanted = day;
    try {
        if (!isBlankValue(value)) wanted = value.toDate();
    } catch (...) {
        wanted = day;
    }
    // If today is the 10th, a request for the 8th gives the 10th and one for the 15th is kept.
    return wanted.value < day.value ? day : wanted;
}

// The key of an order, which the page makes: capitals and digits, no longer than the header's write key
// (30). Empty when the request has none.
std::string orderKey(const CommandCall& call) {
    const Variant v = ModuleFrame::param(call, "OrderKey");
    if (isBlankValue(v)) return {};
    const std::string key = textOf(v);
    // The ranges are spelled out so that the result does not depend on the locale. A bad key is
    // refused, not converted or cut, because a changed key would no longer match the order already
    // written under it. "AB12" passes; "ab12", "AB-12" and a key of 31 characters fail.
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!plain || key.size() > 30) fail("Parameter 'OrderKey' must be capitals and digits, at most 30");
    return key;
}

// The order that carries the request's key, as one row: its number, its shipment date and its ship-to
// code (empty for the customer's own address); Empty when there is none. The
// orders are the logged-in user's customer's, or those of the customer of the web user that the
// request names: the shop's page asks so for the user whose kept basket holds the key, when the
// session that sent its order has ended.
Variant orderOfKey(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    const std::string key = orderKey(call);
    if (key.empty()) fail("Parameter 'OrderKey' cannot be empty");
    const Variant user = ModuleFrame::param(call, "User");
    const std::string customer = isBlankValue(user) ? customerNumber(m) : webUserCustomer(m, textOf(user));
    // Without a customer number the search is not run, and the answer is the same Empty as for a
    // key that no order carries.
    if (customer.empty()) return {};
    CMAddOrder writer;
    if (!writer.SetParent(m.shop())) fail("OrdWriter - parent cannot be set");
    // A failed read raises an error, so Empty here means that the search ran and found no order.
    // Callers can depend on that difference when deciding whether an order was made.
    const Variant order = writer.OrderWithKey(customer, key);
    if (order.isEmpty()) return {};
    const SafeArray& cells = order.array();
    SafeArray answer = SafeArray::matrix(0, 0, 0, 2);
    // The order's one-dimensional row is rebased into a 1 x 3 matrix, keeping the order number,
    // date, ship-to code.
    for (int32_t c = 0; c < 3; ++c) answer.at(0, c) = cells.at(cells.lbound(1) + c);
    return Variant(std::move(answer));
}

// Checks all parameters and the basket before the writer is created, so a refused request writes
// nothing. Without an OrderKey the writer gets an empty key, and a repeated request is then not
// recognised as one.
Variant addOrder(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    // The order is always the logged-in user's customer's, whatever the request holds.
    const std::string customer = customerNumber(m);
    const Variant location = ModuleFrame::param(call, "Location");
    if (isBlankValue(location)) fail("Parameter 'Location' cannot be empty");
    // Rounding comes before the test for zero, so "0.4" counts as empty while "1.6" becomes 2.
    const double type = std::round(numericValue(textOf(ModuleFrame::param(call, "ShipType"))));
    if (type == 0) fail("Parameter 'ShipType' cannot be empty");
    // The range is checked while the value is still a double, since converting one that does not
    // fit into int32_t is undefined in C++.
    if (std::fabs(type) > 2147483647.0) fail("Parameter 'ShipType' is not valid");
    const Variant shipTo = ModuleFrame::param(call, "ShipToAddress");
    if (isBlankValue(shipTo)) fail("Parameter 'ShipToAddress' cannot be empty");
    const Date date = shipmentDate(ModuleFrame::param(call, "ShipmentDate"));
    const std::string key = orderKey(call);
    const std::vector<BasketLine> lines = basketLines(call);
    const int32_t n = static_cast<int32_t>(lines.size());
    // The writer expects rows and columns counted from 1, while lines counts from 0: lines[0] goes
    // into row 1.
    SafeArray items = SafeArray::matrix(1, n, 1, 2);
    for (int32_t i = 1; i <= n; ++i) {
        items.at(i, 1) = lines[i - 1].item;
        items.at(i, 2) = lines[i - 1].quantity;
    }
    // The writer lives for this one order, so no header or line values carry over from another.
    // SetParent has to succeed before AddOrder, which works through the library bound there.
    CMAddOrder writer;
    if (!writer.SetParent(lib)) fail("OrdWriter - parent cannot be set");
    Variant number = writer.AddOrder(customer, Variant(std::move(items)), location, int32_t(type), n,
                                     textOf(shipTo), date, key);
    // The writer has described and logged its own failure.
    if (number.isEmpty()) call.reported = true;
    return number;
}

// These are the two columns that basketLines looks for, shared by the three commands that read the
// basket. Change the names in both places together.
const std::vector<ParamInfo> BasketInputs = {{"Item", "Item Code"}, {"Quantity", "Item Quantity"}};

const std::vector<CommandDef>& basketCommands() {
    // Built on the first call and shared from then on. C++ runs the initialiser of a local static
    // once, even when several threads arrive together.
    static const std::vector<CommandDef> commands = [] {
        CommandDef order = ownCommand("AddOrder", CommandKind::Insert, "Makes new order", addOrder,
                                       {{"Location#ftString", "Location Code"},
                                        {"ShipType#ftInteger", "Shipment Method (1 = Standard, 2 = Pickup at Location)"},
                                        {"ShipToAddress#ftString", "Ship-to Address Code"},
                                        {"ShipmentDate#ftDate", "Required Shipment Date"},
                                        {"OrderKey#ftString", "Order Key (an order that carries it is not made again)"}});
        order.calcInputs = BasketInputs;
        CommandDef data = ownCommand("BasketData", CommandKind::Data, "Returns basket items informations", basketData,
                                      {{"Location#ftString", "Location Code"}});
        data.calcInputs = BasketInputs;
        data.table = 27;
        data.infoPrefix = "norm.";
        // This list only announces the fields; basketColumn and priceColumn supply the values. A
        // name added here without a branch in one of them ends in "Unknown field" when it is
        // selected.
        data.calc = {{"Amount", "Amount (calculated)"},
                     {"AmountIncVAT", "Amount Including VAT (calculated)"},
                     {"Description", "Description (calculated)"},
                     {"Description2", "Description 2 (calculated)"},
                     {"ExtendedText", "Extended Text (calculated)"},
                     {"Quantity", "Quantity (calculated)"},
                     {"QtyDisc", "Quantity Discount (calculated)"},
                     {"QtyDiscAllowed", "Quantity Discount Allowed (calculated)"},
                     {"Unit", "Unit (calculated)"},
                     {"UnitPrice", "Unit Price (calculated)"},
                     {"UnitPriceIncVAT", "Unit Price Including VAT (calculated)"},
                     {"UnitVAT", "Unit VAT (calculated)"},
                     {"VATAmount", "VAT Amount (calculated)"},
                     {"VATGroup", "VAT Group (calculated)"}};
        CommandDef total =
            ownCommand("BasketTotal", CommandKind::Data, "Returns total informations from basket", basketTotal);
        total.calcInputs = BasketInputs;
        // The names must match the comparisons at the end of basketTotal, which does not use
        // basketColumn.
        total.calc = {{"InvDisc", "Invoice Discount (calculated)"},
                      {"InvDiscAllowed", "Invoice Discount Allowed (calculated)"},
                      {"Total", "Total (calculated)"},
                      {"TotalIncVAT", "Total Including VAT (calculated)"},
                      {"VATTotal", "VAT Total (calculated)"}};
        return std::vector<CommandDef>{
            order, data, total,
            ownCommand("ShipToAddress", CommandKind::Data, "Returns list of ship-to address codes", shipToAddress),
            ownCommand("OrderOfKey", CommandKind::Data,
                       "Returns the number, shipment date and ship-to code of the order that carries the key",
                       orderOfKey, {{"OrderKey#ftString", "Order Key"}, {"User#ftString", "Web User (the logged-in one when empty)"}})};
    }();
    return commands;
}

}  // namespace

Basket::Basket() : ShopModule(Deliverable::ISCNav20, "Basket", basketCommands()) {}

const ClassInfo& Basket::staticClassInfo() {
    static const ClassInfo info =
        contract(ClassInfo::of<Basket>("ISCNav20.Basket", "{5EB0A38E-73BD-4638-82AD-94DD86772301}", "Basket"));
    return info;
}

}  // namespace quellon::modules::shop
