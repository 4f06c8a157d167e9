// Purchases: vendors, the purchase documents, vendor ledger entries and
// invoice discounts, run by the document engine.
#include "modules/backoffice/documents.h"
#include "modules/backoffice/modules.h"

namespace quellon::modules {

namespace {

const std::vector<CommandDef>& purchaseCommands() {
    static const std::vector<CommandDef> commands = [] {
        DocumentSide side;
        side.partner = side.partnerShort = "Vendor";
        side.partnerNoun = "vendor";
        side.partnerTable = 23;
        side.ledgerTable = 25;
        side.invoiceDiscountTable = 24;
        side.statsPrefix = "purchases ";
        side.delivery = "Receipt";
        side.openHeader = 38;
        side.postedFirst = 120;
        side.toProcessValue = "Table38ToProcessField";
        side.partnerFigures = {"balanceLCY"};
        side.partnerFields = {59};
        side.openRecords = {"Purchase Header", "Purchase Line"};
        side.deliveryRecords = {"Purch. Rcpt. Header", ""};
        side.invoiceRecords = {"Purch. Inv. Header", "Purch. Inv. Line"};
        side.creditMemoRecords = {"Purch. Cr. Memo Hdr.", "Purch. Cr. Memo Line"};
        side.plainLinesKeyFirst = true;
        side.headerTail = {{"Purchaser", "Purchaser"},
                           {"ShipmentMethod", "Shipment Method"},
                           {"ShipToCountry", "Ship-to Country"},
                           {"VATAmount", "VAT Amount"}};
        side.quoteLineColumns = {{"VendItemNo", "Vendor Item No."}};
        side.overrides = {
            {"OrderStatisticsKeySet", TextOverride::Description, "Returns one-dimensional array of purchase order numbers"},
            {"OrderStatisticsKeySet", TextOverride::FirstCaption, "Filter of purchase order number"},
        };
        return documentCommands(side);
    }();
    return commands;
}

}  // namespace

Purchases::Purchases() : DocumentModule({"QLTellmar", "Purchases"}, purchaseCommands()) {}

const ClassInfo& Purchases::staticClassInfo() {
    static const ClassInfo info =
        members(ClassInfo::of<Purchases>("QLTellmar.Purchases", "{C336B542-0EF4-4ABD-AA5B-5B6A85981A18}", "Purchases"),
                {1610809346, 1610809347, 1610809348, 1610809349, 1610809350, 1610809351, 1610809353, 1745027073});
    return info;
}

}  // namespace quellon::modules
