// Sales: customers, the sales documents, customer ledger entries, invoice
// discounts and customer/item discounts, run by the document engine.
#include "modules/backoffice/documents.h"
#include "modules/backoffice/frame/computed_columns.h"
#include "modules/backoffice/modules.h"

namespace quellon::modules {

namespace {

// calc.description: the name of the row's item discount group in table 341.
void itemDiscountGroupDescription(ModuleFrame& m, CommandCall& call) {
    describeGroups(m, call, {2, 341, "Key341:1", "item discount group", true});
}

// The discounts of one customer discount group, by item discount group. The
// group is one exact value in the key set and in the data alike, so a page
// shows the records its key set listed.
std::vector<CommandDef> itemDiscountCommands() {
    const ParamInfo group{"CustDiscountGroup#ftString", "Filter of customer discount group"};
    CommandDef data = dataCommand("CustomerItemDiscountData", "Returns data from customer/item discount", 20, 2,
                                   "Key20:1-2",
                                   {{"KeySet#ftString", "List of customer/item discount codes separated by comma"}, group},
                                   {{"description", "Description (calculated)"}}, itemDiscountGroupDescription);
    data.filters = {exactParam(1, "CustDiscountGroup"), pageKeys(2)};
    return {keySetCommand("CustomerItemDiscountKeySet", "Returns one-dimensional array of customer/item discount codes",
                          20, 2, {exactParam(1, "CustDiscountGroup")}, "Key20:1-2", {group}),
            std::move(data)};
}

const std::vector<CommandDef>& salesCommands() {
    static const std::vector<CommandDef> commands = [] {
        DocumentSide side;
        side.partner = "Customer";
        side.partnerNoun = "customer";
        side.partnerShort = "Cust";
        side.partnerTable = 18;
        side.ledgerTable = 21;
        side.invoiceDiscountTable = 19;
        side.namePrefix = "Sales";
        side.nounPrefix = side.statsPrefix = "sales ";
        side.delivery = "Shipment";
        side.openHeader = 36;
        side.postedFirst = 110;
        side.toProcessValue = "Table36ToProcessField";
        side.partnerRowWhenEmpty = true;
        side.partnerFigures = {"creditLimitLCY", "balanceLCY"};
        side.partnerFields = {20, 59};
        side.openRecords = {"Sales Header", "Sales Line"};
        side.deliveryRecords = {"Sales Shipment Header", ""};
        side.invoiceRecords = {"Sales Invoice Header", "Sales Invoice Line"};
        side.creditMemoRecords = {"Sales Cr.Memo Header", "Sales Cr.Memo Line"};
        side.deliveryCountryField = 93;
        side.headerTail = {{"SalesPerson", "Sales Person"}, {"ShipmentMethod", "Shipment Method"}, {"VATAmount", "VAT Amount"}};
        side.statisticsProfit = {{"costLCY", "Cost (LCY) (calculated)"},
                                 {"profitLCY", "Profit (LCY) (calculated)"},
                                 {"profitPerc", "Profit % (calculated)"}};
        side.overrides = {
            {"SalesPostedInvoiceHeaderData", TextOverride::FirstCaption,
             "List of posted sales invoice numbers separated by comma"},
            {"SalesPostedInvoiceLineData", TextOverride::Description, "Returns data from posted invoice line"},
        };
        side.extra = itemDiscountCommands();
        return documentCommands(side);
    }();
    return commands;
}

}  // namespace

Sales::Sales() : DocumentModule({"QLTellmar", "Sales"}, salesCommands()) {}

const ClassInfo& Sales::staticClassInfo() {
    static const ClassInfo info =
        members(ClassInfo::of<Sales>("QLTellmar.Sales", "{DFC6AAD1-FA8E-11D3-97A4-0000E86491BF}", "Sales"));
    return info;
}

}  // namespace quellon::modules
