#pragma once
// The document engine of the sales and the purchase side: one builder that
// turns a side's descriptor into the command table that the frame runs. Both
// sides have the same families (partners, six kinds of document with header,
// lines and statistics, ledger entries, invoice discounts); they differ in
// names, texts, tables and a few computed columns, and a side may add
// commands of its own.
#include <string>
#include <vector>

#include "modules/backoffice/frame/command_table.h"

namespace quellon::modules {

// A text of one command that the regular wording does not give.
struct TextOverride {
    std::string command;
    enum { Description, FirstCaption } what;
    std::string text;
};

// The names of one kind's header and line records in the texts of a missing record.
struct RecordNames {
    std::string header, line;
};

struct DocumentSide {
    std::string partner;       // "Customer": the partner commands' name part
    std::string partnerNoun;   // "customer"
    std::string partnerShort;  // "Cust": the partner part of the document parameters
    int32_t partnerTable = 0, ledgerTable = 0, invoiceDiscountTable = 0;
    std::string namePrefix;   // "Sales": before each document kind's name
    std::string nounPrefix;   // "sales ": before each document kind's noun
    std::string statsPrefix;  // before the nouns of the statistics texts
    std::string delivery;     // the posted delivery's name ("Shipment"); its noun is this in lower case
    int32_t openHeader = 0;   // the open documents' header table; the line table follows it
    int32_t postedFirst = 0;  // the posted delivery's header table; lines, invoices and credit memos follow
    std::string toProcessValue;  // the init value naming the open header's to-process field
    // The partner number row of the order key set also goes when its text is empty.
    bool partnerRowWhenEmpty = false;
    // The open documents', then the posted delivery's, invoice's and credit memo's record names.
    RecordNames openRecords, deliveryRecords, invoiceRecords, creditMemoRecords;
    // The header field behind the posted delivery's calc.Country.
    int16_t deliveryCountryField = 87;
    // The partner's figures on the partner's statistics page and their fields.
    std::vector<std::string> partnerFigures;
    std::vector<int16_t> partnerFields;
    // The lines without computed columns read their key definition before the field test.
    bool plainLinesKeyFirst = false;
    // The header columns after "PaymentTerms", the statistics columns between
    // "amountLCY" and "quantity", and the quote lines' computed columns.
    std::vector<CalcColumn> headerTail, statisticsProfit, quoteLineColumns;
    std::vector<TextOverride> overrides;
    // Commands of the side's own, after the invoice discounts.
    std::vector<CommandDef> extra;
};

// The side's command table, in the order of its command list.
std::vector<CommandDef> documentCommands(const DocumentSide& side);

}  // namespace quellon::modules
