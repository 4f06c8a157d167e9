// Orders and Invoices: the logged-in customer's sales orders (36, 37) and
// posted invoices (112, 113), as key sets of numbers and line numbers and as
// pages of header and line fields with five computed columns.
//
// Every read of a header filters the customer as well, and a line command
// first checks that its document is the customer's: another customer's
// number answers nothing, as an unknown one does.
#include "modules/backoffice/frame/computed_columns.h"
#include "modules/shop/shop_classes.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

// One constant per kind of document. The templates below take it as a reference argument, so an
// instance such as headerData<OrderHistory> is a plain function with its tables, fields and keys
// fixed at compile time, and can stand in a command table.
struct History {
    int32_t header, line;
    bool ordersOnly;  // field 1 of both tables selects orders
    const char* numberParam;
    // The set keys serve the reads that list numbers or lines, and headerKey those that already
    // know the document number. lineSetKey also serves the sums over lines in computeHeader.
    const char* headerSetKey;
    const char* headerKey;
    const char* lineSetKey;
    const char* lineKey;
    int16_t quantityField;  // the quantity of the gross weight
};

// The order key names contain field 1 and the invoice ones do not, in step with the type row that
// ordersOnly adds to the filter. Change the flag and the keys together.
constexpr History OrderHistory{36, 37, true, "ordNo", "Key36:1-2-3", "Key36:1-3", "Key37:1-3", "Key37:1-3-4", 16};
constexpr History InvoiceHistory{112, 113, false, "invNo", "Key112:2-3", "Key112:3", "Key113:3", "Key113:3-4", 15};

// The filter rows of a read of H's tables: the document type when H has one, then `rows`.
Variant documentFilter(const History& h, std::initializer_list<std::pair<int16_t, std::string>> rows) {
    std::vector<Variant> out;
    // For an order read with customer and number this gives three rows, for fields 1, 2 and 3; for
    // an invoice only those for 2 and 3.
    if (h.ordersOnly) out.push_back(makeArray({int16_t(1), std::string("1")}));
    for (const auto& [field, text] : rows) out.push_back(makeArray({field, text}));
    return makeArray(std::move(out));
}

// A blank amount counts as zero, so one unfilled field cannot stop a sum.
double number(const Variant& v) { return v.isEmpty() || v.isNull() ? 0.0 : v.toR8(); }

// The document's number, when it is one of the customer's.
bool customersDocument(ShopModule& m, const History& h, const std::string& customer, const std::string& number) {
    CMLibrary& lib = m.shop();
    // Only field 3 is asked for, because the answer is just whether a record exists under both the
    // customer and the number.
    Variant found = m.readRecord(h.header, documentFilter(h, {{2, lib.AsFilter(customer)}, {3, lib.AsFilter(number)}}),
                                 columnList({3}), lib.GetKey(h.headerKey));
    return !found.isEmpty();
}

std::string documentNumber(const CommandCall& call) {
    Variant no = ModuleFrame::param(call, "norm.3");
    // A blank number is refused here, before it can become a filter on the lines.
    if (isBlankValue(no)) fail("Parameter 'norm.3' cannot be empty");
    return textOf(no);
}

template <const History& H>
Variant headerKeySet(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string customer = customerNumber(m);
    // The number parameter goes through prefixFilter, not AsFilter as in the line commands: here
    // it narrows a list, there it names one document.
    Variant filters = documentFilter(
        H, {{2, lib.AsFilter(customer)}, {3, prefixFilter(lib, ModuleFrame::param(call, H.numberParam))}});
    return lib.MakeKeySet(m.readSet(H.header, filters, columnList({3}), lib.GetKey(H.headerSetKey)));
}

template <const History& H>
Variant lineKeySet(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string no = documentNumber(call);
    // The line filter carries the document number but no customer, so this check is what ties the
    // lines to the logged-in customer. It must stay ahead of the read.
    if (!customersDocument(m, H, customerNumber(m), no)) return {};
    return lib.MakeKeySet(
        m.readSet(H.line, documentFilter(H, {{3, lib.AsFilter(no)}}), columnList({4}), lib.GetKey(H.lineSetKey)));
}

template <const History& H>
Variant lineData(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string no = documentNumber(call);
    Variant columns = lib.FindFields(call.fields, "norm.");
    // Without a norm. field there is no column to read, so the command fails before it looks for
    // the document.
    if (columns.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    if (!customersDocument(m, H, customerNumber(m), no)) return {};
    return m.readSet(H.line, documentFilter(H, {{3, lib.AsFilter(no)}, {4, ""}}), columns, lib.GetKey(H.lineKey));
}

// A description looked up by the code in the header's field, or the code itself.
Variant description(ShopModule& m, const Variant& code, int32_t table, int16_t column) {
    CMLibrary& lib = m.shop();
    Variant found = m.readRecord(table, filterRows({{1, lib.AsFilter(code)}}), columnList({column}), Variant());
    // The record is one-dimensional and holds the single column asked for, at the lower bound. A
    // code without a record is shown as it is.
    return found.isEmpty() ? code : found.array().at(found.array().lbound(1));
}

template <const History& H>
void computeHeader(ShopModule& m, CommandCall& call, const std::string& customer) {
    // headerData must have set call.norm, call.calc, call.result and call.cells first. The columns
    // are worked out row by row with reads of their own: 20 documents with all five columns ask
    // for 100 reads.
    CMLibrary& lib = m.shop();
    const SafeArray& rows = call.result.array();
    // Finds a header value by field number through call.norm, so it works only for fields the
    // caller asked for. Field 3 is checked in headerData, the others by needs.
    auto header = [&](int32_t r, int16_t field) { return cell(lib, call.result, r, call.norm, field); };
    // Stops with a message that names both the missing field and the computed column that depends
    // on it.
    auto needs = [&](int16_t field, const char* name) {
        if (lib.Column(call.fields, "norm." + std::to_string(field)) < 0)
            fail("Required field 'norm." + std::to_string(field) + "' is missing in parameter 'Fields' (calculating 'calc." +
                 name + "')");
    };
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const std::string no = textOf(header(r, 3));
        const std::string noFilter = lib.AsFilter(no);
        for (int32_t c = 0; c < static_cast<int32_t>(call.calc.array().size()); ++c) {
            const std::string name = calcName(call, c);
            Variant value;
            if (text::iequals(name, "DiscountAmount") || text::iequals(name, "GrossWeight")) {
                const bool weight = text::iequals(name, "GrossWeight");
                // No customer check is needed here: the number comes from a header row that was
                // read with the customer in its filter.
                Variant lines = m.readSet(H.line, documentFilter(H, {{3, noFilter}}),
                                          weight ? columnList({H.quantityField, 34}) : columnList({28}),
                                          lib.GetKey(H.lineSetKey));
                double sum = 0;
                for (int32_t l = 0; l < rowCount(lines); ++l) {
                    const SafeArray& a = lines.array();
                    // The counter l starts at 0, while the array has its own lower bounds, so both
                    // are added before a cell is read.
                    const int32_t at = a.lbound(1) + l, first = a.lbound(2);
                    // The weight is quantity times field 34, summed over the lines: 2 at 5.0 and 3
                    // at 1.5 give 14.5. The discount is the plain sum of field 28.
                    sum += weight ? number(a.at(at, first)) * number(a.at(at, first + 1)) : number(a.at(at, first));
                }
                value = sum;
            } else if (text::iequals(name, "PaymentTermsDesc")) {
                needs(23, "PaymentTermsDesc");
                value = description(m, header(r, 23), 3, 5);
            } else if (text::iequals(name, "ShipmentMethodDesc")) {
                needs(27, "ShipmentMethodDesc");
                value = description(m, header(r, 27), 10, 2);
            } else if (text::iequals(name, "VATAmount")) {
                // Fields 60 and 61 are read again from the header, so the caller need not list
                // them in Fields, unlike the codes behind the two descriptions.
                Variant amounts =
                    m.readRecord(H.header, documentFilter(H, {{2, lib.AsFilter(customer)}, {3, noFilter}}),
                                 columnList({60, 61}), lib.GetKey(H.headerKey));
                const SafeArray* a = amounts.isEmpty() ? nullptr : &amounts.array();
                // The result is field 61 minus field 60, in the order of the column list: 119 and
                // 100 give 19. If the header is not found, it is 0.
                value = a ? number(a->at(a->lbound(1) + 1)) - number(a->at(a->lbound(1))) : 0.0;
            } else {
                unknownField(call, c);
            }
            call.cells.at(r, c) = std::move(value);
        }
    }
}

template <const History& H>
Variant headerData(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    // The key set is decoded into numbers and turned into one filter on field 3, so a single read
    // fetches all the named headers.
    const std::string keys = lib.CreateFilter(lib.DecodeKeySet(textOf(ModuleFrame::param(call, "KeySet"))));
    // computeHeader takes each row's document number from this column. It is required even when no
    // calc. column is asked for.
    if (lib.Column(call.fields, "norm.3") < 0) fail("Required field 'norm.3' is missing in parameter 'Fields'");
    call.norm = lib.FindFields(call.fields, "norm.");
    if (call.norm.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    call.calc = lib.FindFields(call.fields, "calc.");
    const std::string customer = customerNumber(m);
    // A key set of blanks names no document; an empty filter would name all.
    if (keys.empty()) return {};
    call.result = m.readSet(H.header, documentFilter(H, {{2, lib.AsFilter(customer)}, {3, keys}}), call.norm,
                            lib.GetKey(H.headerKey));
    if (call.result.isEmpty()) return call.result;
    // A blank field 32 is filled from field 71 of table 98, but only when the caller asked for
    // field 32; otherwise the setup is not read.
    const int32_t currencyAt = lib.Column(call.norm, 32);
    if (currencyAt >= 0) {
        Variant setup = m.readRecord(98, filterRows({{1, "''"}}), columnList({71}), Variant());
        if (setup.isEmpty()) fail("General Ledger Setup informations not found");
        SafeArray rows = call.result.array();
        const int32_t col = rows.lbound(2) + currencyAt;
        // The type is tested before text() is called, and only empty text is replaced; a code
        // already present stays.
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
            if (rows.at(r, col).type() == VarType::Text && rows.at(r, col).text().empty())
                rows.at(r, col) = setup.array().at(setup.array().lbound(1));
        // The filled rows go back before the computed columns are added, so both ways out of the
        // function return them.
        call.result = Variant(std::move(rows));
    }
    if (call.calc.isEmpty()) return call.result;
    const SafeArray& rows = call.result.array();
    // The cells share the row bounds of the result, so one r addresses both arrays. The columns
    // count from 0: two calc. fields give columns 0 to 1.
    call.cells = SafeArray::matrix(rows.lbound(1), rows.ubound(1), 0, static_cast<int32_t>(call.calc.array().size()) - 1);
    computeHeader<H>(m, call, customer);
    // Puts the read and the computed columns together under the caller's field list.
    return lib.GetResultset(call.fields, call.norm, call.calc, "norm.", "calc.", call.result, Variant(call.cells));
}

// Only the data commands pass through here; the key set commands return bare numbers and need no
// table or field prefix.
CommandDef listing(CommandDef c, int32_t table, std::vector<CalcColumn> calc = {}) {
    c.table = table;
    c.infoPrefix = "norm.";
    c.calc = std::move(calc);
    return c;
}

// Each name needs a branch in computeHeader, which hands a name it does not know to unknownField.
// A new column must be added in both places.
const std::vector<CalcColumn> HeaderColumns = {
    {"DiscountAmount", "Discount Amount (calculated)"},
    {"GrossWeight", "GrossWeight (calculated)"},
    {"PaymentTermsDesc", "Payment Terms Description (calculated)"},
    {"ShipmentMethodDesc", "Shipment Method Description (calculated)"},
    {"VATAmount", "VAT Amount (calculated)"},
};

const std::vector<CommandDef>& orderCommands() {
    // The table is built on the first call and copies HeaderColumns, so that call must come after
    // this file's namespace-scope objects are initialised.
    static const std::vector<CommandDef> commands = {
        listing(ownCommand("OrderHeaderData", CommandKind::Data, "Returns informations from sales order header",
                           headerData<OrderHistory>, {{"KeySet#ftString", "Order numbers list separated by comma"}}),
                36, HeaderColumns),
        ownCommand("OrderHeaderKeySet", CommandKind::KeySet, "Returns one-dimension array of order numbers",
                   headerKeySet<OrderHistory>, {{"ordNo#ftString", "Order number filter"}}),
        listing(ownCommand("OrderLineData", CommandKind::Data, "Returns informations from sales order line",
                           lineData<OrderHistory>,
                           {{"KeySet#ftString", "Order line numbers list separated by comma"},
                            {"norm.3#ftString", "Order number"}}),
                37),
        ownCommand("OrderLineKeySet", CommandKind::KeySet, "Returns one-dimension array of order line numbers",
                   lineKeySet<OrderHistory>, {{"norm.3#ftString", "Order number"}}),
    };
    return commands;
}

const std::vector<CommandDef>& invoiceCommands() {
    static const std::vector<CommandDef> commands = {
        listing(ownCommand("InvoiceHeaderData", CommandKind::Data,
                           "Returns informations from posted sales invoice header", headerData<InvoiceHistory>,
                           {{"KeySet#ftString", "Invoice numbers list separated by comma"}}),
                112, HeaderColumns),
        ownCommand("InvoiceHeaderKeySet", CommandKind::KeySet, "Returns one-dimension array of invoice numbers",
                   headerKeySet<InvoiceHistory>, {{"invNo#ftString", "Invoice number filter"}}),
        listing(ownCommand("InvoiceLineData", CommandKind::Data, "Returns informations from posted sales invoice line",
                           lineData<InvoiceHistory>,
                           {{"KeySet#ftString", "Invoice line numbers list separated by comma"},
                            {"norm.3#ftString", "Invoice number"}}),
                113),
        ownCommand("InvoiceLineKeySet", CommandKind::KeySet, "Returns one-dimension array of invoice line numbers",
                   lineKeySet<InvoiceHistory>, {{"norm.3#ftString", "Invoice number"}}),
    };
    return commands;
}

}  // namespace

Orders::Orders() : ShopModule(Deliverable::ISCNav20, "Orders", orderCommands(), Prologue::FieldsAndKeySet) {}

const ClassInfo& Orders::staticClassInfo() {
    // Built once, on first use, and returned by reference; the server's class list takes its
    // address.
    static const ClassInfo info =
        contract(ClassInfo::of<Orders>("ISCNav20.Orders", "{BF94B52B-3EAB-11D3-AA32-0000E86491BF}", "Orders"));
    return info;
}

Invoices::Invoices() : ShopModule(Deliverable::ISCNav20, "Invoices", invoiceCommands(), Prologue::FieldsAndKeySet) {}

const ClassInfo& Invoices::staticClassInfo() {
    static const ClassInfo info =
        contract(ClassInfo::of<Invoices>("ISCNav20.Invoices", "{9BCA1506-67EA-4921-BAF5-ECE09DA650DB}", "Invoices"));
    return info;
}

}  // namespace quellon::modules::shop
