#pragma once
// Validate (QLTellmarValidate.Validate): lets a back-office form load ERP
// records, read typed dates and numbers, and have one changed field of a
// customer, vendor, item, resource or document validated the way the ERP's
// own forms do, before anything is saved.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/backoffice/frame/module_frame.h"

namespace quellon::modules {

struct HeaderSide;

// A one-dimensional array of field numbers from index 0.
Variant fieldList(std::initializer_list<int32_t> fields);

class Validate final : public ModuleFrame {
public:
    Validate();
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // ---- record arrays (row 0 field numbers, rows 1..n records) ----
    // A row below 1 is the first value row. Problems are logged at level 2 and
    // answered with Empty (read) or no change (write); nothing is raised.
    Variant Field(const Variant& record, int32_t fieldNo, int32_t rowNo);
    void Field(Variant& record, int32_t fieldNo, int32_t rowNo, const Variant& value);
    void SetStopLabel(std::string_view label);
    void AddToValues(Variant& list, int32_t tableNo, const Variant& filters, const Variant& values,
                     const Variant& key);

    // The hidden field of every ERP table that holds its record's version: a record read with it
    // and written with it is written only while the ERP still holds that version.
    static constexpr int32_t VersionField = 2000000000;
    // The connector's answer to a write that met a record changed since the version it names.
    static constexpr int32_t RecordChangedCode = 4007;

    // ---- the state the commands and rules share ----
    Variant rec, xRec, lines, xLines;
    std::string stopLabel;
    std::array<Variant, 10> values;  // pending values 1 to 9; 0 unused
    int32_t currentFieldNo = 0;
    double workAmount = 0;
    // The Ret of the connector calls the module makes itself: reads of the
    // last matching record and deletions (the frame keeps the others').
    int32_t lastLatestCode = 0;
    // A rule of this Validate stopped on a read of the ERP that failed: its answer is no judgement.
    bool unanswered_ = false;
    // This command's write went to the connector service and no answer came back: it may have been
    // done, and the command's failure says so (XACT_E_INDOUBT), where any other failure wrote nothing.
    bool writeInDoubt_ = false;

    // The record buffer of a table and its column list; a buffer that does not
    // have one value per column of the current list reads as Empty.
    struct Buffer {
        int32_t table = 0;
        Variant cols;
        Variant rec;
    };
    Buffer& buffer(int32_t table);
    // The buffer's value of a field, Empty when the buffer is Empty or the list lacks it.
    Variant bufferValue(int32_t table, int32_t field);
    // Sets an element of a buffer that holds a record (no-op otherwise).
    void setBufferValue(int32_t table, int32_t field, const Variant& value);
    // A buffer of Empty values in the shape of the table's current list.
    void blankBuffer(int32_t table);
    bool bufferEmpty(int32_t table);
    // GetRecordCols with "-" into the table's buffer (emptied first); fails with
    // the connector's text on a Ret other than 0.
    void readInto(int32_t table, const Variant& filters, const Variant& keys = {});
    // One GetRecordCols with a list of its own; Empty when nothing matches.
    Variant readOwn(int32_t table, const Variant& filters, const Variant& columns, std::string_view method = "-",
                    const Variant& keys = {});
    // A filter array of (field, text) rows.
    static Variant filters(std::initializer_list<std::pair<int32_t, std::string>> rows);

    // The column lists UpdateRecordSet builds for every call.
    struct UpdateLists {
        Variant setup, contact, customer, vendor, number;
    };

    // ---- rule frame ----
    // Runs a rule body: False at once while a label is pending; a failure is
    // logged at level 2 under the rule's name and answered with False.
    template <class F>
    bool rule(const char* name, F&& body) noexcept {
        if (!stopLabel.empty()) return false;
        return guardedRule(name, std::forward<F>(body));
    }
    template <class F>
    bool guardedRule(const char* name, F&& body) noexcept {
        try {
            return body();
        } catch (...) {
            logRule(name, CMLibrary::currentErrorText());
        }
        return false;
    }
    void logRule(std::string_view name, const std::string& text) noexcept;
    // The same frame for the conversions, whose failure result is 0.
    template <class F>
    double amountRule(const char* name, F&& body) noexcept {
        if (!stopLabel.empty()) return 0;
        try {
            return body();
        } catch (...) {
            logRule(name, CMLibrary::currentErrorText());
        }
        return 0;
    }

    // ---- the commands of SelectResultSet ----
    Variant GetDate(CommandCall& call);
    Variant GetDouble(CommandCall& call);
    Variant GetLong(CommandCall& call);
    Variant LoadData(CommandCall& call);
    Variant ValidateCommand(CommandCall& call);

    // ---- the commands of InsertRecordSet ----
    Variant InsertData(CommandCall& call);
    Variant Cash(CommandCall& call);
    Variant Transfer(CommandCall& call);
    // Clears the web user's cache flag, numbers the line from the batch's last
    // line (or the series) and writes it; answers the pending label and values.
    Variant InsertJournalLine(int32_t table, const std::string& templateName, const std::string& batchName,
                              int16_t batchField, const std::string& series, const Variant& columns, Variant values,
                              bool increment);

    // ---- the commands of UpdateRecordSet ----
    Variant SaveData(CommandCall& call);
    Variant DeleteData(CommandCall& call);
    Variant MakeOrder(CommandCall& call);
    Variant PostOrder(CommandCall& call);
    Variant PostCMemo(CommandCall& call);
    Variant ClearCache(CommandCall& call);

    // ---- header steps of documents ----
    bool GetSalesHeader();
    bool GetPurchHeader();
    bool InitRoundingPrecision();

    // ---- rules of customers and vendors (run inside the command) ----
    void postingGroupRule(int32_t table, const Variant& newValue);
    void postCodeRule(const Variant& newValue);

    // ---- rules of resources ----
    bool Validate156_19();
    bool Validate156_20();
    bool Validate156_21();
    bool Validate156_22();
    bool Validate156_23();
    bool Validate156_24();
    bool Validate156_51();
    bool Validate156_53();

    // ---- rules of items ----
    bool Validate27_8();
    bool Validate27_19();
    bool Validate27_21();
    bool Validate27_26();
    bool Validate27_91();
    bool Validate27_104();
    bool UpdateUnitCost();
    bool UpdateAddCurAverageCost();
    bool hasLedgerEntries();

    // ---- currency conversion ----
    bool GetCurrencyCode();
    double ExchangeAmtLCYToFCY(Date date, const std::string& currencyCode, double amount, double factor);
    double ExchangeAmtFCYToLCY(Date date, const std::string& currencyCode, double amount, double factor);

    // ---- rule of purchase headers that needs nothing else ----
    bool Validate38_118();

    // ---- sales lines (sales/): rules of table 37 and the helpers the purchase lines share ----
    // The gross value of a line, as CalcOriginalAmount last worked it out.
    double OriginalAmount = 0;
    Variant lf(int32_t row, int32_t field) { return Field(lines, field, row); }
    void setl(int32_t row, int32_t field, const Variant& value) { Field(lines, field, row, value); }
    // A line rule's frame: the rule frame, and a row that Lines does not hold
    // fails (no rule may quietly work on cells that are not there).
    template <class F>
    bool lineRule(const char* name, int32_t row, F&& body) noexcept {
        return rule(name, [&] {
            checkRow(row);
            return body();
        });
    }
    void checkRow(int32_t row);
    // GetRecordCols into the table's buffer (emptied first) with a search method and key.
    void readBuffer(int32_t table, const Variant& filters, std::string_view method, const Variant& keys = {});
    // A filter text that matches a blank field or exactly the value.
    std::string blankOr(const Variant& value);

    bool Init37(int32_t row);
    bool Modify37(int32_t row);
    bool Validate37_5(int32_t row);
    bool GetItem(int32_t row);
    bool Validate37_6(int32_t row);
    bool Validate37_10(int32_t row);
    bool Validate37_11(int32_t row);
    bool Validate37_12(int32_t row);
    bool Validate37_15(int32_t row);
    bool Validate37_17(int32_t row);
    bool Validate37_18(int32_t row);
    bool InitOutstanding(int32_t row);
    bool InitQtyToShip(int32_t row);
    bool InitQtyToInvoice(int32_t row);
    bool CheckItemAvailable(int32_t row);
    bool Validate37_22(int32_t row);
    bool Validate37_23(int32_t row);
    bool Validate37_26(int32_t row);
    bool Validate37_27(int32_t row);
    bool Validate37_29(int32_t row);
    bool Validate37_30(int32_t row);
    bool CalcOriginalAmount(int32_t row);
    bool UpdateAmounts(int32_t row);
    bool Validate37_40(int32_t row);
    bool Validate37_41(int32_t row);
    bool Validate37_78(int32_t row);
    bool Validate37_79(int32_t row);
    bool Validate37_81(int32_t row);
    bool Validate37_82(int32_t row);
    bool Validate37_83(int32_t row);
    bool Validate37_90(int32_t row);
    bool Validate37_5407(int32_t row);
    bool Validate37_5495(int32_t row);
    double GetQtyPerUnitOfMeasure(const std::string& itemNo, const std::string& unitOfMeasureCode);
    double CalculateTax(const std::string& taxAreaCode, const std::string& taxGroupCode, bool taxLiable,
                        const Variant& taxDate, double amount, double quantity, double currencyFactor);
    double ReverseCalculateTax(const std::string& taxAreaCode, const std::string& taxGroupCode, bool taxLiable,
                               const Variant& taxDate, double amountInclTax, double quantity, double currencyFactor);
    bool UpdateUnitPrice(int32_t row);
    bool FindResUnitCost(int32_t row);
    // The date of the document's conversions and price searches; a failure is
    // logged under the name and answers the date 0.
    Date GetDate(const char* name = "GetDate");
    bool localLineAmount(int32_t row, int32_t source, int32_t target, const char* label,
                         const char* dateName = "GetDate");
    // The VAT setup of a line's VAT groups; its labels are the rule's name, "-" and A to C.
    bool vatPostingSetup(int32_t row, int32_t accountField, const std::string& name);
    bool InitOutstandingAmount(int32_t row);
    bool Validate37_57(int32_t row);
    bool Validate37_59(int32_t row);

    // ---- purchase lines (purchase/): rules of table 39 ----
    bool Init39(int32_t row);
    bool Modify39(int32_t row);
    bool Validate39_5(int32_t row);
    bool Validate39_6(int32_t row);
    bool Validate39_10(int32_t row);
    bool Validate39_11(int32_t row);
    bool Validate39_12(int32_t row);
    bool Validate39_15(int32_t row);
    bool Validate39_17(int32_t row);
    bool Validate39_18(int32_t row);
    bool InitOutstanding39(int32_t row);
    bool InitQtyToReceive39(int32_t row);
    bool InitQtyToInvoice39(int32_t row);
    bool Validate39_22(int32_t row);
    bool Validate39_26(int32_t row);
    bool Validate39_27(int32_t row);
    bool Validate39_29(int32_t row);
    bool Validate39_30(int32_t row);
    bool UpdateAmounts39(int32_t row);
    bool UpdateUnitCost39(int32_t row);
    bool UpdateSalesCost39(int32_t row);
    bool UpdateDirectUnitCost39(int32_t row);
    bool InitOutstandingAmount39(int32_t row);
    bool Validate39_57(int32_t row);
    bool Validate39_59(int32_t row);
    Date GetDate39();
    bool Validate39_40(int32_t row);
    bool Validate39_41(int32_t row);
    bool Validate39_78(int32_t row);
    bool Validate39_79(int32_t row);
    bool Validate39_81(int32_t row);
    bool Validate39_82(int32_t row);
    bool Validate39_83(int32_t row);
    bool Validate39_75(int32_t row);
    bool Validate39_90(int32_t row);
    bool Validate39_5407(int32_t row);
    bool Validate39_5495(int32_t row);
    bool UpdateUOMQtyPerStockQty39(int32_t row);
    bool Validate39_5601(int32_t row);
    bool GetFAPostingGroup39(int32_t row);

    // ---- document headers (sales/header_*, purchase/header_*): rules of tables 36 and 38 ----
    // A twin rule of the two headers runs one routine with its side's data.
    bool GetCust(const std::string& customerNo);
    bool GetVend(const std::string& vendorNo);
    bool Validate36_2();
    bool Validate36_4();
    bool Validate36_12();
    bool Validate36_20();
    bool Validate36_21();
    bool Validate36_23();
    bool Validate36_25();
    bool Validate36_28();
    bool Validate36_29();
    bool Validate36_30();
    bool Validate36_32();
    bool Validate36_33();
    bool Validate36_76();
    bool Validate36_77();
    bool Validate36_85();
    bool Validate36_88();
    bool Validate36_91();
    bool Validate36_97();
    bool Validate36_99();
    bool Validate36_101();
    bool Validate36_102();
    bool Validate36_104();
    bool Validate36_119();
    bool UpdateCurrencyFactor();
    bool ConfirmUpdateCurrencyFactor();
    bool UpdateSalesLines(int32_t fieldNo);
    bool RecreateSalesLines();
    bool Init38();
    bool InitRecord38();
    bool Validate38_2();
    bool Validate38_4();
    bool Validate38_12();
    bool Validate38_20();
    bool Validate38_21();
    bool Validate38_23();
    bool Validate38_25();
    bool Validate38_28();
    bool Validate38_29();
    bool Validate38_30();
    bool Validate38_32();
    bool Validate38_33();
    bool Validate38_72();
    bool Validate38_74();
    bool Validate38_76();
    bool Validate38_77();
    bool Validate38_85();
    bool Validate38_88();
    bool Validate38_91();
    bool Validate38_95();
    bool Validate38_97();
    bool Validate38_99();
    bool Validate38_101();
    bool Validate38_102();
    bool Validate38_104();
    bool Validate38_116();
    bool Validate38_119();
    bool ConfirmUpdateCurrencyFactor38();
    bool UpdatePurchLines(int32_t fieldNo);
    bool RecreatePurchLines();
    // The routines the twins share, on the side's tables, names and rules.
    bool readPartner(const HeaderSide& side, const std::string& number);
    bool updateLines(const HeaderSide& side, int32_t fieldNo);
    bool recreateLines(const HeaderSide& side);
    bool linesToDiscountCap(const HeaderSide& side);
    bool paymentTerms(const HeaderSide& side);
    bool paymentDiscount(const HeaderSide& side);
    bool currencyCode(const HeaderSide& side);
    bool currencyFactor(const HeaderSide& side);
    bool postingDate(const HeaderSide& side);
    bool passToLines(const HeaderSide& side, int32_t fieldNo);
    bool postCode(const HeaderSide& side, int32_t codeField, int32_t target);
    bool shippingAgent(const HeaderSide& side);
    void copyFrom(int32_t table, std::initializer_list<std::pair<int16_t, int16_t>> fields);
    bool hasLines();
    // The customer record GetCust last read itself, to tell it from one another command left.
    Variant partnerRead_[2];

    // A rule's field of the current record (row 0: the first value row).
    Variant f(int32_t field) { return Field(rec, field, 0); }
    void set(int32_t field, const Variant& value) { Field(rec, field, 0, value); }
    Variant xf(int32_t field) { return Field(xRec, field, 0); }

    // The members that run commands: the frame's, with the command's name as
    // the caller wrote it kept for the log line of a failure.
    Variant SelectResultSet(Args args);
    Variant InsertRecordSet(Args args);
    Variant UpdateRecordSet(Args args);
    // The failure path of a command: one level-3 line (none for a conversion's
    // data while SilentConversions is 1), the text left for the host, and the
    // member's failure result.
    Variant commandFailed(CommandCall& call);

protected:
    void beforeMatch(CommandKind kind, CommandCall& call) override;

private:
    friend struct ValidateAccess;
    void assignColumnLists();
    void assignInsertLists();
    // A parameter that must hold a finite number (Empty gives 0).
    double numberParam(const CommandCall& call, const char* name);
    // A parameter that must hold a whole number (Empty gives 0).
    int32_t integerParam(const CommandCall& call, const char* name);
    Variant readWebSetup();
    std::string setupText(const Variant& setup, int32_t field);
    // PutDocument of one record; its Result, or a failure with the connector's text.
    Variant putDocument(const std::string& series, int32_t table, const Variant& cols, const Variant& vals);
    // Takes back a record this call inserted; a failure is only logged.
    void deleteRecord(int32_t table, const Variant& filterRows) noexcept;
    Variant insertPartner(int32_t table);
    // A parameter that must hold a finite number of sensible size (Empty gives 0).
    double amountParam(const CommandCall& call, const char* name);
    void clearUserCache();
    std::string nextSeriesNumber(const std::string& series);
    Variant pendingResult();
    Variant insertHeader(const CommandCall& call, int32_t table);
    Variant insertLine(const CommandCall& call, int32_t table);
    void dispatch(const void* tableRoute, int32_t fieldNo, const Variant& newValue, CommandCall& call);
    bool currencyStep();
    void roundingFromSetup();
    bool documentHeader(const char* name, const char* labelA, const char* labelB);
    // A Boolean of the ERP that is not False (Null counts as not set).
    static bool isSet(const Variant& flag);
    double exchange(bool toForeign, Date date, const std::string& currencyCode, double amount, double factor);
    void setSilentFlag();

    void assignUpdateLists();
    // Rec or xRec stored in the member, then checked: an array of a row of
    // field numbers and at least one value row.
    void takeRecord(const CommandCall& call, const char* name, Variant& member);
    // Rows 0 and row of a record array, as the connector writes a record.
    static Variant saveRecord(const Variant& record, int32_t row);
    static Variant saveRecord(const std::vector<std::pair<int32_t, Variant>>& fields);
    // The row RowNo of Rec as a two-row record; Empty when RowNo is not above 0.
    Variant lineRecord(const CommandCall& call);
    void gatherPartner(int32_t table, Variant& writes);
    // What a save writes, into the write list: the record (a customer's or vendor's with its
    // contact and counterpart, a document's header after its lines, or the line RowNo); false
    // when RowNo names no line.
    bool gatherSave(const CommandCall& call, Variant& writes);
    // The writes that hold a write to a document to the document as its page showed it: the header
    // at its version and its lines, all of them, at theirs (none: the document had none). Nothing
    // of them is written. linesName: the parameter that gave the lines.
    void gatherShown(int32_t headerTable, const Variant& document, const Variant& header, const Variant& lines,
                     const char* linesName, Variant& writes);
    // The write list in one connector call: all of it is written or nothing. True; the label
    // RecordChanged when a record whose version it names changed since. Another failure says the
    // connector's text for the table and the connector method the command's own description names.
    Variant runWrites(const Variant& writes, int32_t table, const char* method);
    // A mark for the ERP's processing; a post of an order (withOrder) also takes the order as its
    // page showed it (Rec, xRec, Lines), saved and marked in one write.
    Variant markDocument(const CommandCall& call, const char* documentType, bool withOrder);
    void deleteSet(int32_t table, const Variant& filterRows, const Variant& key);
    void clearPurchaseLinks(const Variant& lineRows);
    Variant refusal(std::string_view label, const std::string& pendingNumber);

    void keepCommandName(Args args);
    bool knows(CommandKind kind) const;
    Variant unknownCommand(CommandKind kind);
    Variant notStarted(CommandKind kind);
    // False, "onDelete" for DeleteData, Empty for an insert.
    Variant failureResult(CommandKind kind) const;

    std::string command_;
    int32_t commandTable_ = 0;
    std::string logSuffix_;
    bool silent_ = false;
    std::vector<Buffer> buffers_;
    UpdateLists updateLists_;
};

}  // namespace quellon::modules
