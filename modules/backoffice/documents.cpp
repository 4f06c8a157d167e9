/*
 * Builds the command rows in two stages: documentKinds expands a side into six kinds of document
 * with their table numbers, texts and column choices, and addDocumentCommands turns each kind into
 * six commands. No record is read here; the rows hold filters, key definitions and function
 * pointers that the frame runs later. Rows that need more than that carry a shared context object,
 * filled here and handed to their compute step or routine. The order in which commands are
 * appended is the order the caller sees, and the text overrides run last over the finished list,
 * so they reach the side's extra commands too.
 */
#include "modules/backoffice/documents.h"

#include <algorithm>
#include <cctype>

#include <memory>

#include "modules/backoffice/document_data.h"
#include "modules/backoffice/document_statistics.h"
#include "modules/backoffice/frame/computed_columns.h"
#include "modules/support/value_text.h"

namespace quellon::modules {

namespace {

// The cast to unsigned char matters because toupper is undefined for negative char values. "sales
// order" becomes "Sales order", and an empty text is returned as it is.
std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// keyCode(27, "1") gives "Key27:1", the name under which the frame asks the library for the key
// definition.
std::string keyCode(int32_t table, const char* fields) { return "Key" + std::to_string(table) + ":" + fields; }

// The name before '#' must equal the one the command's filter row looks up in the caller's
// parameters; rename both together or the caller is told a name that the filter does not read.
ParamInfo filterParam(const std::string& name, const std::string& what) {
    return {name + "#ftString", "Filter of " + what};
}

// "KeySet" is the fixed name that checkPage and the PageKeys filter row read.
ParamInfo keyList(const std::string& what) { return {"KeySet#ftString", "List of " + what + " separated by comma"}; }

// Which computed header columns a kind offers. None also makes headerData leave out the compute
// step and its context.
enum class HeaderColumns { All, NoDiscount, NoDiscountNoVAT, None };

// One kind of document: an open one (quote, order, credit memo) told apart by
// its type in the shared header and line tables, or a posted one in tables of
// its own.
struct DocumentKind {
    // The name goes into command and parameter names, the noun into their texts. The statistics
    // commands have a noun of their own because a side may word them with another prefix.
    std::string name, noun, statsNoun;
    std::string type;  // empty for a posted document
    // The line table number is the header table number plus 1 in every kind that documentKinds
    // builds.
    int32_t header = 0, line = 0;
    HeaderColumns headerColumns = HeaderColumns::All;
    std::vector<CalcColumn> lineColumns;
    RecordNames records;
    // The header field that supplies the country; the posted delivery takes its side's own number
    // instead of this default.
    int16_t countryField = 87;
    // False also marks the posted delivery: statisticsData then sets the header table to 0.
    bool allStatistics = true;      // else only the quantity columns
    bool partnerNumberRow = false;  // the header key set filters field 2 by the partner number
};

// The columns both sides share, built once on first use. Their order is the order in which
// GetCommandInfo adds them, and a side's headerTail follows them.
const std::vector<CalcColumn>& headerHead() {
    static const std::vector<CalcColumn> columns = {
        {"Address", "Company Address"},
        {"Address2", "Company Address 2"},
        {"BankAccountNo", "Company Bank Account No."},
        {"BankName", "Company Bank Name"},
        {"City", "Company City"},
        {"FaxNo", "Company Fax No."},
        {"GiroNo", "Company Giro No."},
        {"Name", "Company Name"},
        {"PhoneNo", "Company Phone No."},
        {"VATRegNo", "Company VAT Registration No."},
        {"ZIP", "Company ZIP"},
        {"Country", "Country"},
        {"Currency", "Currency"},
        {"DiscountAmount", "Discount Amount"},
        {"PaymentTerms", "Payment Terms"},
    };
    return columns;
}

// Starts from the full list and drops columns by name, so the spellings here must match those in
// headerHead and in the side's headerTail, where "VATAmount" comes from. headerData looks at what
// is left to decide which fields and tables to read, so dropping a column here also drops its
// reads.
std::vector<CalcColumn> headerColumns(const DocumentSide& side, HeaderColumns which) {
    std::vector<CalcColumn> out;
    if (which == HeaderColumns::None) return out;
    std::vector<CalcColumn> all = headerHead();
    all.insert(all.end(), side.headerTail.begin(), side.headerTail.end());
    for (const CalcColumn& c : all) {
        if (which != HeaderColumns::All && c.name == "DiscountAmount") continue;
        if (which == HeaderColumns::NoDiscountNoVAT && c.name == "VATAmount") continue;
        out.push_back(c);
    }
    return out;
}

// With `all` false only the five columns from quantity to volume remain. Otherwise the amounts
// come first and the side's profit columns stand between the two groups; a side without profit
// columns simply leaves no gap.
std::vector<CalcColumn> statisticsColumns(const DocumentSide& side, bool all) {
    std::vector<CalcColumn> out;
    if (all) {
        out = {{"amount", "Amount (calculated)"},
               {"invDiscountAmount", "Inv. Discount Amount (calculated)"},
               {"total", "Total (calculated)"},
               {"VAT", "VAT (calculated)"},
               {"totalInclVAT", "Total Incl. VAT (calculated)"},
               {"amountLCY", "Amount (LCY) (calculated)"}};
        out.insert(out.end(), side.statisticsProfit.begin(), side.statisticsProfit.end());
    }
    out.insert(out.end(), {{"quantity", "Quantity (calculated)"},
                           {"parcels", "Parcels (calculated)"},
                           {"netWeight", "Net Weight (calculated)"},
                           {"grossWeight", "Gross Weight (calculated)"},
                           {"volume", "Volume (calculated)"}});
    return out;
}

// The order of the shapes is significant: it sets the order of the commands and also hands out the
// posted table numbers. Open kinds share one header and line table, while each posted kind takes
// the next two numbers. With postedFirst 110 the delivery gets 110 and 111, the posted invoice 112
// and 113, and the posted credit memo 114 and 115.
std::vector<DocumentKind> documentKinds(const DocumentSide& side) {
    const CalcColumn amount{"Amount", "Amount + Inv. Discount Amount"};
    std::string delivery = side.delivery;
    std::transform(delivery.begin(), delivery.end(), delivery.begin(), [](unsigned char ch) { return std::tolower(ch); });
    struct Shape {
        const char *name, *noun, *type;
        HeaderColumns header;
        bool amount, allStatistics;
        const RecordNames* records;
    };
    // Shape keeps bare pointers, so these two strings need names and must live as long as the
    // table; c_str() of a temporary would dangle.
    const std::string deliveryName = "Posted" + side.delivery, deliveryNoun = "posted " + delivery;
    const Shape shapes[] = {
        {"Quote", "quote", "0", HeaderColumns::NoDiscount, false, true, &side.openRecords},
        {"Order", "order", "1", HeaderColumns::All, true, true, &side.openRecords},
        {"CMemo", "credit memo", "3", HeaderColumns::None, false, true, &side.openRecords},
        {deliveryName.c_str(), deliveryNoun.c_str(), "", HeaderColumns::NoDiscountNoVAT, false, false,
         &side.deliveryRecords},
        {"PostedInvoice", "posted invoice", "", HeaderColumns::All, true, true, &side.invoiceRecords},
        {"PostedCMemo", "posted credit memo", "", HeaderColumns::All, true, true, &side.creditMemoRecords},
    };
    std::vector<DocumentKind> kinds;
    int32_t posted = side.postedFirst;
    for (const Shape& s : shapes) {
        DocumentKind k;
        k.name = side.namePrefix + s.name;
        k.noun = side.nounPrefix + s.noun;
        k.statsNoun = side.statsPrefix + s.noun;
        k.type = s.type;
        // An empty type is the only mark of a posted document, and later code derives its `open`
        // flag from it as well.
        if (k.type.empty()) {
            k.header = posted;
            k.line = posted + 1;
            posted += 2;
        } else {
            k.header = side.openHeader;
            k.line = side.openHeader + 1;
        }
        k.headerColumns = s.header;
        if (s.amount) k.lineColumns = {amount};
        // The quote's lines take the side's own columns. If the side has none the list stays
        // empty, and lineData then returns the rows as read.
        if (k.type == "0") k.lineColumns = side.quoteLineColumns;
        k.allStatistics = s.allStatistics;
        k.records = *s.records;
        // Compares addresses, not contents, so this holds for the delivery's shape alone even if
        // two kinds have the same record names.
        if (s.records == &side.deliveryRecords) k.countryField = side.deliveryCountryField;
        k.partnerNumberRow = k.type == "1";
        kinds.push_back(std::move(k));
    }
    return kinds;
}

// For partner "Customer" and short form "Cust" this gives CustomerKeySet and CustomerData, with
// the parameters CustNo and CustDesc. Both filter rows are kept even when their text is empty.
void addPartnerCommands(const DocumentSide& side, std::vector<CommandDef>& out) {
    const std::string& p = side.partner;
    const std::string& noun = side.partnerNoun;
    const int32_t partner = side.partnerTable;
    out.push_back(keySetCommand(p + "KeySet", "Returns one-dimensional array of " + noun + " numbers", partner, 1,
                                {byParam(1, side.partnerShort + "No"), byParam(3, side.partnerShort + "Desc")},
                                keyCode(partner, "1"),
                                {filterParam(side.partnerShort + "No", noun + " number"),
                                 filterParam(side.partnerShort + "Desc", noun + " description")}));
    out.push_back(dataCommand(p + "Data", "Returns data from " + noun, partner, 1, keyCode(partner, "1"),
                              {keyList(noun + " numbers")}));
}

// The parameter names here are built from the full partner name, not the short one: "Customer"
// gives CustomerLedgerEntryCustomerNo and CustomerLedgerEntryPostingDate. The ledger key set
// filters fields 3 and 4 and so names key 3-4, while its data command filters by entry number and
// names key 1.
void addLedgerAndDiscountCommands(const DocumentSide& side, std::vector<CommandDef>& out) {
    const std::string entry = side.partner + "LedgerEntry", entryNoun = side.partnerNoun + " ledger entry";
    const std::string discount = side.partner + "InvoiceDiscount", discountNoun = side.partnerNoun + " invoice discount";
    const int32_t ledger = side.ledgerTable, discounts = side.invoiceDiscountTable;
    out.push_back(keySetCommand(entry + "KeySet", "Returns one-dimensional array of " + entryNoun + " numbers", ledger,
                                1, {byParam(3, entry + side.partner + "No"), byParam(4, entry + "PostingDate")},
                                keyCode(ledger, "3-4"),
                                {filterParam(entry + side.partner + "No", entryNoun + " " + side.partnerNoun + " number"),
                                 filterParam(entry + "PostingDate", entryNoun + " posting date")}));
    out.push_back(dataCommand(entry + "Data", "Returns data from " + entryNoun, ledger, 1, keyCode(ledger, "1"),
                              {keyList(entryNoun + " numbers")}));
    // The code is matched as one exact value, unlike the ledger parameters above, whose text goes
    // through as a filter expression.
    out.push_back(keySetCommand(discount + "KeySet", "Returns one-dimensional array of " + discountNoun + " codes",
                                discounts, 1, {exactParam(1, discount + "Code")}, keyCode(discounts, "1-5-2"),
                                {filterParam(discount + "Code", discountNoun + " code")}));
    // The rows are counted in calc.id, which the info does not list.
    out.push_back(dataCommand(discount + "Data", "Returns data from " + discountNoun, discounts, 1,
                              keyCode(discounts, "1-5-2"), {keyList(discountNoun + " codes")}, {}, rowIndexColumn));
}

// The comparison is case-sensitive, so a column renamed in a side's list without its counterpart
// here silently loses its source fields.
bool offers(const std::vector<CalcColumn>& columns, const char* name) {
    return std::any_of(columns.begin(), columns.end(), [&](const CalcColumn& c) { return c.name == name; });
}

// The headers of the page's documents; every kind but the open credit memo
// computes its columns (that one joins them Empty).
CommandDef headerData(const DocumentKind& k, std::string key, std::vector<CalcColumn> calc) {
    const bool open = !k.type.empty();
    CommandDef c = dataCommand(k.name + "HeaderData", "Returns data from " + k.noun, k.header, 3, std::move(key),
                               {keyList(k.noun + " numbers")}, std::move(calc));
    // Open kinds share one table, so without the type row a key would also match documents of the
    // other types. It goes in front of the page keys to follow the field order of key 1-3.
    if (open) c.filters.insert(c.filters.begin(), constant(1, k.type));
    if (k.headerColumns == HeaderColumns::None) return c;
    // The command's context is an untyped shared pointer. It keeps the source alive as long as any
    // copy of the row, but the type stored here must be the one the compute step casts back to.
    auto source = std::make_shared<HeaderSource>();
    source->table = k.header;
    source->type = k.type;
    source->record = k.records.header;
    source->countryField = k.countryField;
    source->fields = {23, 27, 32, 43};
    // Further fields are listed only when a column needs them, which keeps the header read small.
    if (offers(c.calc, "VATAmount")) source->fields.insert(source->fields.end(), {60, 61});
    source->fields.push_back(k.countryField);
    // Field 93 is skipped when it already serves as the country field, so that it is not listed
    // twice.
    if (offers(c.calc, "ShipToCountry") && k.countryField != 93) source->fields.push_back(93);
    // The line table is named only for kinds that offer the discount amount; for the others it
    // keeps its default.
    if (offers(c.calc, "DiscountAmount")) source->lineTable = k.line;
    c.compute = fillHeaderColumns;
    c.context = std::move(source);
    return c;
}

// The page's lines of the document that norm.3 names, one exact value.
CommandDef lineData(const DocumentSide& side, const DocumentKind& k, std::string key, const ParamInfo& documentNo) {
    const bool open = !k.type.empty();
    CommandDef c = dataCommand(k.name + "LineData", "Returns data from " + k.noun + " line", k.line, 4, std::move(key),
                               {keyList(k.noun + " numbers"), documentNo}, k.lineColumns);
    // Replaces the single page-key row that dataCommand set up. With the type row put in front, an
    // open kind filters fields 1, 3 and 4, the order of its key 1-3-4.
    c.filters = {requiredParam(3, "norm.3"), pageKeys(4)};
    if (open) c.filters.insert(c.filters.begin(), constant(1, k.type));
    if (k.lineColumns.empty()) {
        c.noFieldText = "Parameter 'Fields' cannot be empty";
        c.rowsAsRead = true;
        // Decides which failure the caller gets when both the key definition and the field
        // selection are at fault.
        c.keyBeforeFieldTest = side.plainLinesKeyFirst;
        return c;
    }
    auto source = std::make_shared<LineSource>();
    source->table = k.line;
    source->type = k.type;
    source->record = k.records.line;
    // Only the first column is tested, so a side that offers VendItemNo must keep it at the front
    // of its quote line columns.
    source->vendorItemNo = k.lineColumns.front().name == "VendItemNo";
    c.compute = fillLineColumns;
    c.context = std::move(source);
    return c;
}

// One row of the document's totals or its partner's figures.
CommandDef statisticsData(const DocumentSide& side, const DocumentKind& k) {
    const bool open = !k.type.empty(), delivery = !k.allStatistics;
    // A command with its own routine bypasses runData, so the frame makes no page check and builds
    // no filter rows for it. ownCommand also leaves the table prefix empty, so GetCommandInfo
    // lists only the computed columns for it.
    CommandDef c = ownCommand(k.name + "StatisticsData", CommandKind::Data,
                              "Returns statistics data from " + k.statsNoun, runStatistics,
                              {keyList(k.statsNoun + " numbers")});
    c.calc = statisticsColumns(side, k.allStatistics);
    auto source = std::make_shared<StatisticsSource>();
    source->type = k.type;
    source->header = delivery ? 0 : k.header;
    source->line = k.line;
    source->headerKey = keyCode(k.header, open ? "1-3" : "3");
    source->lineKey = keyCode(k.line, open ? "1-3-4" : "3");
    // Quotes take their date from field 19, the other kinds from field 20.
    source->dateField = k.type == "0" ? 19 : 20;
    source->orderPages = k.type == "1";
    // Cost and profit figures follow from the side's own list: a side with no profit columns has
    // no unit cost read from its lines.
    source->unitCost = !side.statisticsProfit.empty();
    source->partnerPage = "page_" + side.partnerNoun;
    source->partnerTable = side.partnerTable;
    source->partnerKey = keyCode(side.partnerTable, "1");
    source->partnerFigures = side.partnerFigures;
    source->partnerFields = side.partnerFields;
    source->failure = "Calculate " + k.statsNoun + " statistics";
    c.context = std::move(source);
    return c;
}

// Appends, in this order, the key set and data commands of the headers, the lines and the
// statistics. A kind named "SalesOrder" yields SalesOrderHeaderKeySet, SalesOrderHeaderData,
// SalesOrderLineKeySet and so on.
void addDocumentCommands(const DocumentSide& side, const DocumentKind& k, std::vector<CommandDef>& out) {
    const bool open = !k.type.empty();
    const char* keyFields = open ? "1-3" : "3";
    const std::string number = k.name + "No", partnerNo = k.name + side.partnerShort + "No",
                      partnerName = k.name + side.partnerShort + "Name";

    std::vector<FilterRow> rows;
    std::vector<ParamInfo> params = {filterParam(number, k.noun + " number")};
    if (open) rows.push_back(constant(1, k.type));
    if (k.partnerNumberRow) {
        // The two forms differ only for an empty partner number: byParam still sends a row with an
        // empty text, byParamIfAny sends none. The rows run in field order while the parameter
        // list starts with the document number; that is harmless because parameters are found by
        // name.
        rows.push_back(side.partnerRowWhenEmpty ? byParam(2, partnerNo) : byParamIfAny(2, partnerNo));
        params.push_back(filterParam(partnerNo, k.noun + " " + side.partnerNoun + " number"));
    }
    rows.push_back(byParam(3, number));
    // A name of "abc" is sent as "@*abc*".
    rows.push_back(containing(79, partnerName));
    params.push_back(filterParam(partnerName, k.noun + " " + side.partnerNoun + " name"));
    // Posted documents have no such field row, so the init value has to exist only for the open
    // kinds.
    if (open) rows.push_back(initField(side.toProcessValue, "0"));
    out.push_back(keySetCommand(k.name + "HeaderKeySet", "Returns one-dimensional array of " + k.noun + " numbers",
                                k.header, 3, std::move(rows), keyCode(k.header, keyFields), std::move(params)));
    out.push_back(headerData(k, keyCode(k.header, keyFields), headerColumns(side, k.headerColumns)));

    const ParamInfo documentNo{"norm.3#ftString", capitalised(k.noun) + " number"};
    std::vector<FilterRow> lineRows;
    if (open) lineRows.push_back(constant(1, k.type));
    lineRows.push_back(requiredParam(3, "norm.3"));
    out.push_back(keySetCommand(k.name + "LineKeySet", "Returns one-dimensional array of " + k.noun + " line numbers",
                                k.line, 4, std::move(lineRows), keyCode(k.line, keyFields), {documentNo}));
    out.push_back(lineData(side, k, keyCode(k.line, open ? "1-3-4" : "3-4"), documentNo));

    // Unlike the header key set, this one does not filter by partner or by the to-process field,
    // so it can return documents that the header key set leaves out.
    std::vector<FilterRow> statsRows;
    if (open) statsRows.push_back(constant(1, k.type));
    statsRows.push_back(byParam(3, number));
    out.push_back(keySetCommand(k.name + "StatisticsKeySet",
                                "Returns one-dimensional array of " + k.statsNoun + " numbers", k.header, 3,
                                std::move(statsRows), keyCode(k.header, keyFields),
                                {filterParam(number, k.statsNoun + " number")}));
    out.push_back(statisticsData(side, k));
}

}  // namespace

std::vector<CommandDef> documentCommands(const DocumentSide& side) {
    std::vector<CommandDef> out;
    addPartnerCommands(side, out);
    for (const DocumentKind& k : documentKinds(side)) addDocumentCommands(side, k, out);
    addLedgerAndDiscountCommands(side, out);
    out.insert(out.end(), side.extra.begin(), side.extra.end());
    // Names must match exactly, and an override that matches no command has no effect. When two
    // overrides name the same text, the later one wins. FirstCaption needs a command with at least
    // one parameter, because at(0) throws otherwise.
    for (const TextOverride& o : side.overrides)
        for (CommandDef& c : out)
            if (c.name == o.command) {
                if (o.what == TextOverride::Description) c.description = o.text;
                else c.params.at(0).caption = o.text;
            }
    return out;
}

}  // namespace quellon::modules
