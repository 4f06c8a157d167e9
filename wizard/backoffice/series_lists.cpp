// The ERP lists behind the series panels: the web tables' check, the setup
// record, the number series, journal templates and batches, and the combos
// filled and preselected from them.
#include "wizard/backoffice/nfsetup.h"

namespace quellon::wizard {
namespace {

const char* const kTables[] = {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations"};

// The text shown in the combos: code "A" with description "Bank" gives "A - Bank". As the code is
// only a part of it, selections are made by row index and codes are looked up in the rows.
std::string item(const std::pair<std::string, std::string>& row) { return row.first + " - " + row.second; }

}  // namespace

// Goes through the boxes in order and stops at the first table that does not answer with 0. A box
// without a whole number counts as Missing, without a call. failedTable may be null and is written
// only together with CallFailed.
NFSetup::Tables NFSetup::tablesExist(std::string* failedTable) {
    flushCache(connector_);
    for (const char* t : kTables) {
        const std::optional<int32_t> table = wholeNumber(box(t));
        if (!table) return Tables::Missing;
        Variant info;
        bool unanswered = false;
        const int32_t ret = connectorCall(connector_, "GetTableInfo", {*table, Variant::byRef(info)}, &unanswered);
        // Tested before ret, because a non-zero ret would otherwise report a table as Missing
        // although the question got no answer.
        if (unanswered) {
            // No service to ask, or a call that could not be made: no answer about the table.
            if (failedTable) *failedTable = box(t);
            return Tables::CallFailed;
        }
        if (ret != 0) return Tables::Missing;
    }
    return Tables::Found;
}

// setupRecord_ has no field numbers of its own; its values stand in the order of
// setupFieldNumbers(). Field 1 is therefore at position 0. An unknown field, or a record shorter
// than the position asked for, gives an empty string.
std::string NFSetup::setupValue(int field) const {
    const int k = setupFieldPosition(field);
    return k >= 0 && k < static_cast<int>(setupRecord_.size()) ? setupRecord_[k] : std::string();
}

std::string NFSetup::batchFilter(const std::string& templateName) {
    return support_.AsFilter(Variant(templateName));
}

// Reads the setup record first, since the batch lists are filtered by the templates named in it,
// then the five lists, and fills the combos last. The first failure is shown to the operator and
// ends the method with false. Lists read before it keep their new rows, and listsLoaded_ is set
// only when all reads succeeded.
bool NFSetup::readLists() {
    const std::string setupBox = box("vWebsetup");
    const std::optional<int32_t> setupNumber = wholeNumber(setupBox);
    if (!setupNumber) {
        error(erpMessage(ErpAction::Reading, kCallFailed, setupBox));
        return false;
    }
    const int32_t setupTable = *setupNumber;
    std::vector<Variant> fields;
    // Field numbers travel as 16-bit integers; the tests' connector checks for that type in
    // PutDocument.
    for (int f : setupFieldNumbers()) fields.emplace_back(static_cast<int16_t>(f));
    const Variant fieldList = makeArray(fields);
    Variant record;
    int32_t ret = connectorCall(connector_, "GetRecordCols",
                                {setupTable, oneFilter(1, "''"), fieldList, "-", Variant::byRef(record), Variant()});
    if (ret != 0) {
        error(erpMessage(ErpAction::Reading, ret, setupBox));
        return false;
    }
    setupRecord_.clear();
    // Accepts a plain array of values as well as a matrix, of which only the first row is taken. A
    // result that is no array leaves setupRecord_ empty and so leads to the creation below.
    if (record.deref().isArray()) {
        const SafeArray& a = record.deref().array();
        if (a.dims() == 1)
            for (const Variant& v : a.elements()) setupRecord_.push_back(v.toText());
        else
            for (int32_t col = a.lbound(2); col <= a.ubound(2); ++col) setupRecord_.push_back(a.at(a.lbound(1), col).toText());
    }
    // Without a record, 24 blank values are kept in memory, so setupValue answers with empty
    // strings, and the same blanks are recorded in the table. The literal 24 must stay equal to
    // the size of setupFieldNumbers(), as fields and values are paired by position.
    if (setupRecord_.empty()) {
        setupRecord_.assign(setupFieldNumbers().size(), std::string());
        Variant number;
        ret = connectorCall(connector_, "PutDocument",
                            {"", setupTable, fieldList, makeArray(std::vector<Variant>(24, Variant(std::string()))), 0,
                             Variant(), Variant(), Variant::byRef(number)});
        if (ret != 0) {
            error(erpMessage(ErpAction::Recording, ret, setupBox));
            return false;
        }
    }
    struct Read {
        int32_t table;
        std::optional<int> templateField;
        List list;
    };
    // A templateField marks a batch list: table 232 is read for the template in setup field 18,
    // table 233 for the one in field 41. The other three tables are read without a filter.
    const Read reads[] = {{308, {}, Series},       {80, {}, CashTemplates},    {232, 18, CashBatches},
                          {82, {}, TransferTemplates}, {233, 41, TransferBatches}};
    for (const Read& r : reads) {
        Variant result;
        const bool batches = r.templateField.has_value();
        // Batch rows are filtered on their template in field 1, so code and description come from
        // fields 2 and 3 instead of 1 and 2.
        ret = connectorCall(connector_, "GetRecordsetCols",
                            {r.table, batches ? oneFilter(1, batchFilter(setupValue(*r.templateField))) : Variant(),
                             batches ? fieldNumbers({2, 3}) : fieldNumbers({1, 2}), Variant::byRef(result), Variant()});
        if (ret != 0) {
            error(erpMessage(ErpAction::Reading, ret, std::to_string(r.table)));
            return false;
        }
        lists_[r.list] = resultRows(result);
    }
    loadSeriesLists();
    listsLoaded_ = true;
    return true;
}

// Only appends; the callers empty the combo first.
void NFSetup::fill(ui::Control& combo, const Rows& rows) {
    for (const auto& row : rows) combo.addItem(item(row));
}

// Fills the combos from lists_ and selects in two rounds: first the codes of the setup record,
// then the language's defaults for combos still without a selection. The skipFailure blocks keep
// trouble with one combo from stopping the others.
void NFSetup::loadSeriesLists() {
    for (int field : comboFields()) skipFailure([&] { c(("vQLSetupF" + std::to_string(field)).c_str()).clearItems(); });
    // The batch combos are empty now: a template chosen again must read its batches again.
    lastCashTemplate_.clear();
    lastTransferTemplate_.clear();
    // The 19 combos that offer number series. Fields 18, 19, 41 and 42 are the journal combos,
    // filled further down from other lists.
    static const int seriesCombos[] = {10, 11, 12, 13, 14, 15, 16, 17, 20, 30, 31, 32, 33, 34, 35, 36, 37, 40, 50};
    const Rows& series = lists_[Series];
    // Row i is added to the combos before index i is selected, as the entry must exist by then.
    // This relies on the combos having been emptied and keeping the order of insertion.
    for (size_t i = 0; i < series.size(); ++i) {
        for (int field : seriesCombos) skipFailure([&] { c(("vQLSetupF" + std::to_string(field)).c_str()).addItem(item(series[i])); });
        for (int field : seriesCombos)
            skipFailure([&] {
                if (series[i].first != setupValue(field)) return;
                ui::Control& combo = c(("vQLSetupF" + std::to_string(field)).c_str());
                combo.setListIndex(static_cast<int>(i));
                combo.setToolTip(combo.text());
            });
    }
    struct Journal {
        List templates, batches;
        int templateField, batchField;
        std::string* last;
        bool cash;
    };
    const Journal journals[] = {{CashTemplates, CashBatches, 18, 19, &lastCashTemplate_, true},
                                {TransferTemplates, TransferBatches, 41, 42, &lastTransferTemplate_, false}};
    for (const Journal& j : journals) {
        ui::Control& templates = c(("vQLSetupF" + std::to_string(j.templateField)).c_str());
        ui::Control& batches = c(("vQLSetupF" + std::to_string(j.batchField)).c_str());
        const Rows& rows = lists_[j.templates];
        for (size_t i = 0; i < rows.size(); ++i)
            skipFailure([&] {
                templates.addItem(item(rows[i]));
                if (rows[i].first != setupValue(j.templateField)) return;
                templates.setListIndex(static_cast<int>(i));
                templates.setToolTip(templates.text());
                // Can query the ERP again, because the remembered template was cleared above; it
                // replaces the batch rows readLists stored.
                readBatches(j.cash);
            });
        skipFailure([&] {
            const int i = templates.listIndex();
            // Goes on only if the selected entry has a row behind it and is the setup record's
            // template; batches of another template must not be matched with the recorded batch.
            if (i < 0 || static_cast<size_t>(i) >= rows.size() || rows[i].first != setupValue(j.templateField)) return;
            *j.last = templates.text();
            // readBatches may have filled this combo already; without emptying it the batches
            // would appear twice.
            batches.clearItems();
            const Rows& batchRows = lists_[j.batches];
            fill(batches, batchRows);
            for (size_t b = 0; b < batchRows.size(); ++b)
                if (batchRows[b].first == setupValue(j.batchField)) {
                    batches.setListIndex(static_cast<int>(b));
                    batches.setToolTip(batches.text());
                    break;
                }
        });
    }
    // If the language cannot be determined, it stays empty and no defaults are applied.
    std::string language;
    skipFailure([&] { language = languageCode(); });
    if (language.empty()) return;
    // The default's key is the language and the field number joined by a dot, ending in ".18" for
    // field 18. A batch default needs a selected template, so comboFields() has to name 18 before
    // 19 and 41 before 42.
    for (int field : comboFields())
        skipFailure([&] {
            selectDefaultCode(c(("vQLSetupF" + std::to_string(field)).c_str()),
                              wizardValue(language + "." + std::to_string(field)));
        });
}

// Leaves an existing selection alone, so a code from the setup record wins over the default. The
// combo's name decides which list is searched; a batch combo whose template is not selected gets
// none. A code missing from the list selects nothing.
void NFSetup::selectDefaultCode(ui::Control& combo, const std::string& code) {
    if (combo.listIndex() != -1) return;
    const Rows* rows = &lists_[Series];
    const std::string& name = combo.name();
    if (name == "vQLSetupF18") rows = &lists_[CashTemplates];
    else if (name == "vQLSetupF19") rows = c("vQLSetupF18").listIndex() != -1 ? &lists_[CashBatches] : nullptr;
    else if (name == "vQLSetupF41") rows = &lists_[TransferTemplates];
    else if (name == "vQLSetupF42") rows = c("vQLSetupF41").listIndex() != -1 ? &lists_[TransferBatches] : nullptr;
    if (!rows) return;
    for (size_t i = 0; i < rows->size(); ++i) {
        if ((*rows)[i].first != code) continue;
        combo.setListIndex(static_cast<int>(i));
        combo.setToolTip(combo.text());
        // Loads the template's batches at once, so that the default of the batch combo can be
        // found in them afterwards.
        if (name == "vQLSetupF18") readBatches(true);
        if (name == "vQLSetupF41") readBatches(false);
        return;
    }
}

// Refills the batch combo for the selected template, and returns early when that template's
// batches were the last ones loaded.
void NFSetup::readBatches(bool cash) {
    ui::Control& templates = c(cash ? "vQLSetupF18" : "vQLSetupF41");
    ui::Control& batches = c(cash ? "vQLSetupF19" : "vQLSetupF42");
    std::string& last = cash ? lastCashTemplate_ : lastTransferTemplate_;
    const Rows& templateRows = lists_[cash ? CashTemplates : TransferTemplates];
    const int i = templates.listIndex();
    if (i < 0 || templates.text() == last) return;
    skipFailure([&] {
        batches.clearItems();
        batches.setToolTip("");
    });
    flushCache(connector_);
    const int32_t table = cash ? 232 : 233;
    Rows& list = lists_[cash ? CashBatches : TransferBatches];
    // Emptied before the call, so a failed read does not leave another template's batches behind.
    list.clear();
    const std::string name = static_cast<size_t>(i) < templateRows.size() ? templateRows[i].first : std::string();
    Variant result;
    const int32_t ret = connectorCall(connector_, "GetRecordsetCols",
                                      {table, oneFilter(1, batchFilter(name)), fieldNumbers({2, 3}),
                                       Variant::byRef(result), Variant()});
    if (ret != 0) {
        error(erpMessage(ErpAction::Reading, ret, std::to_string(table)));
        return;
    }
    list = resultRows(result);
    skipFailure([&] { fill(batches, list); });
    // Set only after a successful read; after a failure the next call with the same template asks
    // the ERP again.
    last = templates.text();
}

// Unlike readBatches, reads again even for an unchanged template and keeps the operator's batch.
void NFSetup::refreshTransferBatches() {
    ui::Control& templates = c("vQLSetupF41");
    ui::Control& batches = c("vQLSetupF42");
    const int i = templates.listIndex();
    if (i < 0) return;
    // Taken before the combo is emptied and put back once the new rows are in.
    const std::string kept = batches.text();
    skipFailure([&] {
        batches.clearItems();
        batches.setToolTip("");
    });
    flushCache(connector_);
    Rows& list = lists_[TransferBatches];
    list.clear();
    const Rows& templateRows = lists_[TransferTemplates];
    const std::string name = static_cast<size_t>(i) < templateRows.size() ? templateRows[i].first : std::string();
    Variant result;
    const int32_t ret = connectorCall(connector_, "GetRecordsetCols",
                                      {233, oneFilter(1, batchFilter(name)), fieldNumbers({2, 3}),
                                       Variant::byRef(result), Variant()});
    if (ret != 0) {
        error(erpMessage(ErpAction::Reading, ret, "233"));
        return;
    }
    list = resultRows(result);
    skipFailure([&] {
        fill(batches, list);
        batches.setText(kept);
        matchComboText(batches);
    });
}

}  // namespace quellon::wizard
