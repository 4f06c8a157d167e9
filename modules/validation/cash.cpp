// Cash: a customer's payment entered as a new line of the web setup's cash
// journal batch, in the customer's currency or the local one.
#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

Variant Validate::Cash(CommandCall& call) {
    SetStopLabel("");
    const std::string customer = textOf(param(call, "CustNo").deref());
    if (customer.empty()) return SetStopLabel("Cash-A"), pendingResult();
    const std::string currency = textOf(param(call, "Currency").deref());
    const double amount = amountParam(call, "Amount");
    if (!(amount > 0)) return SetStopLabel("Cash-B"), pendingResult();

    const Variant setup = readWebSetup();
    const std::string templateName = setupText(setup, 18), batchName = setupText(setup, 19);
    if (templateName.empty()) fail("You must specify Cash Journal Template Name in Quellon Setup Primary Key = ''");
    if (batchName.empty()) fail("You must specify Cash Journal Batch Name in Quellon Setup Primary Key = ''");
    const std::string t = lib().AsFilter(templateName);
    static const Variant templateCols = fieldList({1, 10});
    const Variant journal = readRecord(80, filters({{1, t}}), templateCols, Variant());
    if (journal.isEmpty()) fail("Gen. Journal Template Name '" + templateName + "' does not exist");
    static const Variant batchCols = fieldList({4, 5, 6, 7, 8});
    const Variant batchRec = readRecord(232, filters({{1, t}, {2, lib().AsFilter(batchName)}}), batchCols, Variant());
    const std::string batchNames = "(Journal Template Name = '" + templateName + "', Name = '" + batchName + "')";
    if (batchRec.isEmpty()) fail("Gen. Journal Batch " + batchNames + " does not exist");
    const SafeArray& batch = batchRec.array();
    auto batchField = [&](int32_t f) { return batch.at(batch.lbound(1) + lib().Column(batchCols, f)); };
    if (batchField(5).toI4() != 0) fail("Bal. Account Type must be G/L Account in Gen. Journal Batch " + batchNames);
    const std::string account = textOf(batchField(6));
    if (account.empty()) fail("You must specify Bal. Account No. in Gen. Journal Batch " + batchNames);

    readInto(15, filters({{1, lib().AsFilter(account)}}));
    if (bufferEmpty(15)) fail("G/L Account '" + account + "' not found");
    if (bufferValue(15, 4).toI4() != 0) fail("Account Type must be Posting in G/L Account No. " + account);
    if (isSet(bufferValue(15, 13))) fail("Blocked must be No in G/L Account No. " + account);
    if (!isSet(bufferValue(15, 14))) fail("Direct Posting must be Yes in G/L Account No. " + account);
    if (bufferValue(15, 43).toI4() != 0) fail("You must not specify Gen. Posting Type in G/L Account No. " + account);

    readInto(18, filters({{1, lib().AsFilter(customer)}}));
    if (bufferEmpty(18)) fail("Customer '" + customer + "' not found");
    if (isSet(bufferValue(18, 39))) fail("Blocked must be No in Customer No. " + customer);

    const Date day = today();
    double factor = 0;
    if (!currency.empty()) {
        readInto(4, filters({{1, lib().AsFilter(currency)}}));
        if (bufferEmpty(4)) fail("Currency " + currency + " does not exist");
        if (numberOf(bufferValue(4, 13)) == 0) fail("You must specify Amount Rounding Precision in Currency " + currency);
        factor = lib().ExchangeRate(currency, day);
    } else {
        readInto(98, Variant());
        if (bufferEmpty(98)) fail("General Ledger Setup does not exist");
        const double setupPrecision = numberOf(bufferValue(98, 73));
        blankBuffer(4);
        setBufferValue(4, 1, std::string());
        setBufferValue(4, 13, setupPrecision != 0 ? setupPrecision : 0.01);
    }
    const double a = lib().RoundNumber(-amount, numberOf(bufferValue(4, 13)));
    double local = a;
    if (!currency.empty()) {
        local = lib().RoundNumber(ExchangeAmtFCYToLCY(day, currency, a, factor), 0.01);
        // A payment whose amount in local currency cannot be worked out is
        // not entered: the question goes back and nothing is written.
        if (!stopLabel.empty()) return pendingResult();
    }

    auto customerField = [&](int32_t f) { return bufferValue(18, f); };
    auto account15 = [&](int32_t f) { return bufferValue(15, f); };
    const Variant dayValue(day);
    const SafeArray& tpl = journal.array();
    static const Variant cols = fieldList({1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 13, 15, 16, 18,
                                           23, 24, 25, 26, 29, 38, 47, 51, 52, 62, 63, 64, 65, 66,
                                           71, 72, 76, 78, 79, 80, 86, 87, 88, 92, 93, 105, 107});
    std::vector<Variant> vals{templateName,      Variant(),          int16_t(1),       customer,
                              dayValue,          int16_t(1),         Variant(),        customerField(2),
                              batchField(6),     currency,           a,                -a,
                              local,             factor,             customerField(21), customerField(16),
                              customerField(17), customerField(29),  tpl.at(tpl.lbound(1) + 1), dayValue,
                              customerField(27), batchName,          batchField(4),    true,
                              batchField(5),     account15(43),      account15(44),    account15(45),
                              a,                 -a,                 dayValue,         int16_t(1),
                              customer,          batchField(8),      account15(54),    account15(55),
                              account15(56),     account15(57),      account15(58),    local,
                              -local};
    return InsertJournalLine(81, templateName, batchName, 51, textOf(batchField(7)), cols, makeArray(std::move(vals)),
                             true);
}

}  // namespace quellon::modules
