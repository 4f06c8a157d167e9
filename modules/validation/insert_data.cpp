// InsertData: a new customer, vendor, item, resource, document header or
// document line under the numbers of the web setup's number series.
#include <cmath>

#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/os/clock.h"

namespace quellon::modules {

namespace {

// Stands in the values where the record's own number belongs, since that number is not known until
// PutDocument has run. Callers that already know the number pass an empty series and the number
// itself.
const char* const Placeholder = "%%DocNo%%";

Variant rowOf(std::vector<Variant> v) { return makeArray(std::move(v)); }

// A field's position in this list is also its position in the setup array, which is why setupText
// looks it up here. A setup field that a rule asks for has to be in the list.
const Variant& webSetupList() {
    static const Variant l = fieldList({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41,
                                   42, 50});
    return l;
}

std::string missingSeries(const char* name) {
    return std::string("You must specify ") + name + " in Quellon Setup Primary Key = ''";
}

// One row per document type. DocType 0 to 3 is used directly as the index, so the order of the
// rows matters. The numbers are fields of the web setup.
struct DocumentType {
    int32_t series;
    const char* seriesName;
    const char* description;
    int32_t field108;
    int32_t field109;  // 0: not set
};

// Sales by document type; purchase fields are the sales ones plus 20.
const DocumentType SalesTypes[] = {
    {11, "Sales Quote Nos.", "SalesQuote", 14, 17},
    {12, "Sales Order Nos.", "SalesOrder", 14, 17},
    {13, "Sales Invoice Nos.", "SalesInvoice", 14, 17},
    {15, "Sales Credit Memo Nos.", "SalesCreditMemo", 16, 0},
};
// Kept in the order of SalesTypes, because insertHeader uses one index for both.
const char* const PurchaseNames[][2] = {{"Purchase Quote Nos.", "PurchaseQuote"},
                                        {"Purchase Order Nos.", "PurchaseOrder"},
                                        {"Purchase Invoice Nos.", "PurchaseInvoice"},
                                        {"Purchase Credit Memo Nos.", "PurchaseCreditMemo"}};

}  // namespace

// A missing or empty parameter counts as 0. A value that cannot be converted, an infinity or a NaN
// ends in a message that names the parameter.
double Validate::numberParam(const CommandCall& call, const char* name) {
    const Variant v = param(call, name).deref();
    if (v.isEmpty()) return 0;
    double d = 0;
    try {
        d = v.toR8();
    } catch (...) {
        fail(std::string("Parameter '") + name + "' must be a number");
    }
    if (!std::isfinite(d)) fail(std::string("Parameter '") + name + "' is out of range");
    return d;
}

// A missing parameter is 0 here too: without TableNo, InsertData fails on table '0', while without
// DocType the document is a quote.
int32_t Validate::integerParam(const CommandCall& call, const char* name) {
    const double d = numberParam(call, name);
    // The range is tested before the cast, because converting a double outside int32_t is
    // undefined in C++. 2.5 fails the floor test, 3000000000 the upper bound.
    if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX)
        fail(std::string("Parameter '") + name + "' must be a whole number");
    return static_cast<int32_t>(d);
}

Variant Validate::readWebSetup() {
    const int32_t table = tableOf("Websetup");
    Variant setup = readRecord(table, Variant(), webSetupList(), Variant());
    // Callers index into the result without testing it, so an absent setup has to stop here.
    if (setup.isEmpty()) fail("Quellon Setup Primary Key '' does not exist");
    return setup;
}

std::string Validate::setupText(const Variant& setup, int32_t field) {
    return textOf(setup.array().at(lib().Column(webSetupList(), field)));
}

// Entry i of cols belongs to entry i of vals. When a series is given, callers take the result as
// the new record's number.
Variant Validate::putDocument(const std::string& series, int32_t table, const Variant& cols, const Variant& vals) {
    Variant result, ret;
    std::vector<Variant> a{series, table, cols, vals, 0, Variant(), Variant(), Variant::byRef(result), Variant::byRef(ret)};
    objectOf(Variant(lib().Connector()), "PutDocument").invokeByName("PutDocument", Method, a);
    // Failure comes back as a code in ret. Turning it into an exception is what lets insertPartner
    // undo the records written before.
    if (const int32_t code = ret.toI4(); code != 0) fail(lib().GetErrorText(code, table, "PutDocument"));
    return result;
}

// Called while insertPartner is handling an error, so a failed delete is logged and swallowed:
// thrown onward, it would hide the error that started the undo.
void Validate::deleteRecord(int32_t table, const Variant& filterRows) noexcept {
    try {
        Variant ret;
        std::vector<Variant> a{table, filterRows, Variant(), Variant::byRef(ret)};
        objectOf(Variant(lib().Connector()), "DeleteRecordset").invokeByName("DeleteRecordset", Method, a);
        if (const int32_t code = ret.toI4(); code != 0)
            logRule("InsertData.Undo", lib().GetErrorText(code, table, "DeleteRecordset"));
    } catch (...) {
        logRule("InsertData.Undo", CMLibrary::currentErrorText());
    }
}

Variant Validate::InsertData(CommandCall& call) {
    commandTable_ = integerParam(call, "TableNo");
    switch (commandTable_) {
    case 18:
    case 23: return insertPartner(commandTable_);
    case 27:
    case 156: {
        const Variant setup = readWebSetup();
        const bool item = commandTable_ == 27;
        // The series is also stored in the new record, in field 97 of an item and field 56 of a
        // resource.
        const std::string series = setupText(setup, item ? 40 : 50);
        if (series.empty()) fail(missingSeries(item ? "Item Nos." : "Resource Nos."));
        if (item)
            return putDocument(series, 27, fieldList({1, 13, 15, 97, 100, 5422}),
                               rowOf({Placeholder, Placeholder, true, series, int16_t(1), int16_t(1)}));
        return putDocument(series, 156, fieldList({1, 56}), rowOf({Placeholder, series}));
    }
    case 36:
    case 38: return insertHeader(call, commandTable_);
    case 37:
    case 39: return insertLine(call, commandTable_);
    default: break;
    }
    fail("Unexpected table '" + std::to_string(commandTable_) + "'");
}

// A customer or vendor with its contact and status entry, whole or not at
// all: every read comes before the first write, and a write that fails takes
// back the records written before it.
Variant Validate::insertPartner(int32_t table) {
    const bool customer = table == 18;
    const Variant setup = readWebSetup();
    const std::string series = setupText(setup, customer ? 10 : 30);
    if (series.empty()) fail(missingSeries(customer ? "Customer Nos." : "Vendor Nos."));

    const Variant contactSetup = readRecord(5007, Variant(), fieldList({8, 9, 10, 14, 15, 16}), Variant());
    if (contactSetup.isEmpty()) fail("Contact Management Setup Primary Key '' does not exist");
    const SafeArray& cs = contactSetup.array();
    // 0 makes no contact, 2 numbers the contact from the prospect series, and other values give it
    // the partner's own number. Customers and vendors each have their own option field, 14 and 15.
    const int32_t option = cs.at(customer ? 3 : 4).toI4();
    // These starting values hold unless field 10 names a different status. That status must then
    // exist; its record supplies the flag, and field 16 decides whether a status entry is written.
    std::string status = textOf(cs.at(0));
    bool statusFlag = true, entry = false;
    Variant statusRec;
    std::string prospectSeries;
    if (option != 0) {
        const std::string other = textOf(cs.at(2));
        if (!other.empty() && other != status) {
            status = other;
            statusRec = readRecord(5001, filters({{1, lib().AsFilter(status)}}), fieldList({1, 2, 3}), Variant());
            if (statusRec.isEmpty()) fail("Prospect Status Code '" + status + "' does not exist");
            statusFlag = isSet(statusRec.array().at(2));
            entry = isSet(cs.at(5));
        }
        if (option == 2) {
            prospectSeries = setupText(setup, 20);
            if (prospectSeries.empty()) fail(missingSeries("Prospect Nos."));
        }
    }
    // The entry flag is set just where statusRec was read, so the code that writes the entry can
    // use statusRec without testing it.
    Variant lastEntry;
    if (entry) lastEntry = readOwn(5008, Variant(), fieldList({1}), "+");

    // The number that comes back links the contact to the partner and is the key for the undo.
    const std::string partner = textOf(putDocument(series, table, fieldList({1, 33, 107}), rowOf({Placeholder, Placeholder, series})));
    if (option == 0) return partner;
    // Stays empty until the contact is written, which tells the catch block whether there is a
    // contact to delete.
    std::string contact;
    try {
        // The last column is the link to the partner, the same field that DeleteData clears when
        // the partner is deleted.
        const Variant cols = fieldList({1, 107, 5001, 5002, 5003, customer ? 5008 : 5009});
        if (option == 2)
            contact = textOf(putDocument(prospectSeries, 5000, cols,
                                         rowOf({Placeholder, prospectSeries, status, int16_t(1), statusFlag, partner})));
        else {
            putDocument("", 5000, cols, rowOf({partner, series, status, int16_t(1), statusFlag, partner}));
            contact = partner;
        }
        if (entry) {
            // An empty table starts at 1; after entry 41 comes 42.
            const int32_t no = lastEntry.isEmpty() ? 1 : lastEntry.array().at(0).toI4() + 1;
            // The text is cut at 50 characters, so one of 63 loses its last 13.
            const std::string text = (lib().GetVal("NewStatus") + ": " + textOf(statusRec.array().at(0)) + " " +
                                      textOf(statusRec.array().at(1)))
                                         .substr(0, 50);
            putDocument("", 5008, fieldList({1, 2, 9, 10, 15, 17}),
                        rowOf({no, contact, today(), Date{os::timeOfDay()}, text, true}));
        }
    } catch (...) {
        // The undo runs backwards, contact before partner. The status entry is the last write, so
        // a failure there leaves no later record to take back. The bare throw passes on the first
        // error.
        if (!contact.empty()) deleteRecord(5000, filters({{1, lib().AsFilter(contact)}}));
        deleteRecord(table, filters({{1, lib().AsFilter(partner)}}));
        throw;
    }
    return partner;
}

Variant Validate::insertHeader(const CommandCall& call, int32_t table) {
    const int32_t type = integerParam(call, "DocType");
    // The type indexes SalesTypes and PurchaseNames, so anything outside 0 to 3 must stop before
    // they are read.
    if (type < 0 || type > 3) fail("Unexpected document type '" + std::to_string(type) + "'");
    const Variant setup = readWebSetup();
    const bool sales = table == 36;
    const DocumentType& t = SalesTypes[type];
    // A purchase order, type 1, takes its series from setup field 12 + 20 = 32 and its fields 108
    // and 109 from 34 and 37.
    const int32_t shift = sales ? 0 : 20;
    const std::string series = setupText(setup, t.series + shift);
    if (series.empty()) fail(missingSeries(sales ? t.seriesName : PurchaseNames[type][0]));
    Variant field98;
    // Credit memos alone need field 56 of table 98; for the other types field 98 of the header
    // stays empty.
    if (type == 3) {
        readInto(98, Variant());
        if (bufferEmpty(98)) fail("General Ledger Setup not found");
        field98 = bufferValue(98, 56);
    }
    const Variant day = today();
    // Orders and invoices get the day in fields 19, 20, 21 and 99, credit memos in 20 and 99,
    // quotes in 99 alone.
    const bool dated = type == 1 || type == 2;
    const std::string description = lib().GetVal(sales ? t.description : PurchaseNames[type][1]) + " " + Placeholder;
    // Columns and values are matched by position, so a field added to one list needs its value at
    // the same place in the other.
    return putDocument(series, table, fieldList({1, 3, 19, 20, 21, 22, 98, 99, 107, 108, 109}),
                       rowOf({type, Placeholder, dated ? day : Variant(), type != 0 ? day : Variant(),
                               dated ? day : Variant(), description, field98, day, series,
                               setupText(setup, t.field108 + shift),
                               t.field109 ? Variant(setupText(setup, t.field109 + shift)) : Variant()}));
}

// A line under an existing header, numbered after the document's last line. With the header as its
// page showed it (Header, at its version, and Lines, all of them at theirs), the line is made in the
// one write that compares them: refused whole, with the label RecordChanged, when the document changed
// since (a line added, deleted or saved, a header saved or marked).
Variant Validate::insertLine(const CommandCall& call, int32_t table) {
    const int32_t type = integerParam(call, "DocType");
    const Variant docNoParam = param(call, "DocNo").deref();
    const std::string docNo = docNoParam.isEmpty() ? std::string() : textOf(docNoParam);
    if (lib().IsBlank(docNo))
        fail("Parameter 'DocNo' must not be empty while inserting new line into table " + std::to_string(table));
    // The number goes into filters as a literal, so that characters with a meaning in filters are
    // taken as part of it.
    const std::string typeText = std::to_string(type), exactNo = lib().AsFilter(docNo);
    const int32_t headerTable = table == 37 ? 36 : 38;
    if (readRecord(headerTable, filters({{1, typeText}, {3, exactNo}}), fieldList({3}), Variant()).isEmpty())
        fail(std::string(table == 37 ? "Sales" : "Purchase") + " Header Document Type = '" + typeText + "', No. = '" +
             docNo + "' does not exist");
    const Variant last = readOwn(table, filters({{1, typeText}, {3, exactNo}}), fieldList({4}), "+");
    // The first line is 10000, and after 30000 comes 40000. The sum is made as a double so that it
    // cannot wrap: 2147480000 + 10000 is seen to exceed INT32_MAX before the cast.
    const double next = last.isEmpty() ? 10000 : last.array().at(last.array().lbound(1)).toR8() + 10000;
    if (next > INT32_MAX) throw AutomationError(DISP_E_OVERFLOW, "Overflow");
    const int32_t lineNo = static_cast<int32_t>(next);
    // Kept as field and value pairs because the two ways of writing below need them in different
    // shapes.
    std::vector<std::pair<int32_t, Variant>> line{{1, type}, {3, docNo}, {4, lineNo}, {5, int16_t(2)}, {32, true}};
    if (table == 37) line.emplace_back(43, true);
    line.emplace_back(5404, int16_t(1));
    const Variant header = param(call, "Header").deref();
    // Without the shown header there is nothing to compare, so the line is written directly and
    // its number returned.
    if (header.isEmpty()) {
        std::vector<Variant> cols, vals;
        for (const auto& [field, value] : line) {
            cols.emplace_back(field);
            vals.push_back(value);
        }
        putDocument("", table, makeArray(std::move(cols)), rowOf(std::move(vals)));
        return lineNo;
    }
    Variant writes;
    // The comparisons go into the list ahead of the new line, and runWrites gets them all
    // together.
    gatherShown(headerTable, filters({{1, typeText}, {3, exactNo}}), header, param(call, "Lines").deref(), "Lines", writes);
    // Version 0 is no record's: the line is made where none of its number is.
    line.emplace_back(VersionField, 0);
    AddToValues(writes, table, filters({{1, typeText}, {3, exactNo}, {4, std::to_string(lineNo)}}), saveRecord(line), Variant());
    const Variant written = runWrites(writes, table, "PutDocument");
    // An array from runWrites is handed to the caller unchanged; anything else means the caller
    // gets the line number.
    return written.isArray() ? written : Variant(lineNo);
}

}  // namespace quellon::modules
