// Transfer: a quantity of an item moved between two locations, entered as a
// new line of the web setup's item transfer journal batch.
#include <cmath>

#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

double Validate::amountParam(const CommandCall& call, const char* name) {
    const double d = numberParam(call, name);
    // The limit holds for both signs and is itself allowed: 1e12 passes, -2e12 fails.
    if (std::fabs(d) > 1e12) fail(std::string("Parameter '") + name + "' is out of range");
    return d;
}

Variant Validate::Transfer(CommandCall& call) {
    SetStopLabel("");
    const std::string item = textOf(param(call, "ItemNo").deref());
    // The comma sets the label, which also empties the pending values, before pendingResult is
    // evaluated.
    if (item.empty()) return SetStopLabel("Transfer-A"), pendingResult();
    const double quantity = amountParam(call, "Quantity");
    // Negated so that NaN, for which each comparison is false, stops here along with zero and
    // negative amounts.
    if (!(quantity > 0)) return SetStopLabel("Transfer-B"), pendingResult();
    const std::string source = textOf(param(call, "SourceLoc").deref());
    if (source.empty()) return SetStopLabel("Transfer-C"), pendingResult();
    const std::string target = textOf(param(call, "TargetLoc").deref());
    if (target.empty()) return SetStopLabel("Transfer-D"), pendingResult();
    if (target == source) return SetStopLabel("Transfer-E"), pendingResult();

    const Variant setup = readWebSetup();
    const std::string templateName = setupText(setup, 41), batchName = setupText(setup, 42);
    if (templateName.empty()) fail("You must specify Transfer Journal Template Name in Quellon Setup Primary Key = ''");
    if (batchName.empty()) fail("You must specify Transfer Journal Batch Name in Quellon Setup Primary Key = ''");
    const std::string t = lib().AsFilter(templateName);
    // Field 1 is asked for only to learn whether the template exists.
    if (readRecord(82, filters({{1, t}}), makeArray({Variant(1)}), Variant()).isEmpty())
        fail("Item Journal Template Name '" + templateName + "' does not exist");
    // Field 5 of the batch is kept, because InsertJournalLine receives its text below.
    const Variant batch = readRecord(233, filters({{1, t}, {2, lib().AsFilter(batchName)}}), makeArray({Variant(5)}), Variant());
    if (batch.isEmpty())
        fail("Item Journal Batch (Journal Template Name = '" + templateName + "', Name = '" + batchName +
             "') does not exist");
    readInto(27, filters({{1, lib().AsFilter(item)}}));
    if (bufferEmpty(27)) fail("Item No. '" + item + "' not found");

    const Variant day = today();
    // Gives values only for the fields assignInsertLists set for table 27; a field outside that
    // list would come back Empty without an error.
    auto itemField = [&](int32_t f) { return bufferValue(27, f); };
    std::vector<Variant> cols;
    for (int32_t f : {1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 15, 17, 37, 41, 50, 58, 60, 70, 5404, 5407, 5413, 5415})
        cols.emplace_back(f);
    // Paired with cols by position, 22 entries each, so a field added to one list needs its value
    // at the same place in the other. The eighth pair puts source in field 9, the fifteenth puts
    // target in field 50.
    std::vector<Variant> vals{templateName, Variant(), item, day, int16_t(4), Variant(), itemField(3), source,
                              itemField(11), quantity, quantity, itemField(22), itemField(28), batchName, target,
                              itemField(91), day, itemField(100), int16_t(1), itemField(8), quantity, quantity};
    // The batch name serves twice: as this argument and as the value of field 41 in the line.
    return InsertJournalLine(83, templateName, batchName, 41, textOf(batch.array().at(batch.array().lbound(1))),
                             makeArray(std::move(cols)), makeArray(std::move(vals)), false);
}

}  // namespace quellon::modules
