#pragma once
// CMLibrary: the private helper of every ISC module. It reaches the connector
// service, the log manager and the init list through its owner module's
// `Globals`, and offers the filters, keys, result joins, date formulas and
// exchange rates the modules share. No operation raises to its caller (except
// IsBlank on an array): failures are logged and answered with a fallback.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/variant.h"

namespace quellon::modules {

// The connector service's code for a write it asked of a connector that gave no answer: it may
// have been done.
constexpr int32_t WriteInDoubt = 4006;
// Whether a call into the connector service ended without its answer (the service's process ended,
// or did not answer in time): a write it carried may have been done.
bool answerLost(const std::exception& e);
// What a module keeps as the Ret of a connector call that raised: no answer came.
constexpr int32_t NoAnswer = -1;
// Whether a connector service's Ret says that the ERP gave the call no answer: no connector free in
// time (5000), a call into the connector that failed or was never sent (4000), a call before Init
// (4003), a connector out of use since an ERP error (4004), a write in doubt (4006); NoAnswer too.
// Any other Ret is the ERP's answer (4001: no such record) or a fault of the call.
bool unanswered(int32_t ret);
// Whether a failure is one of a call the ERP gave no answer to: ERP_E_NOANSWER, or a call into the
// connector service whose process ended, that got no reply in time, or that was never sent.
bool unanswered(const std::exception& e);
// The same of the exception being handled (false outside a handler).
bool unansweredNow() noexcept;

class CMLibrary {
public:
    // applicationTitle: the deliverable's name, the first part of every log source.
    explicit CMLibrary(std::string applicationTitle);
    virtual ~CMLibrary();
    CMLibrary(const CMLibrary&) = delete;
    CMLibrary& operator=(const CMLibrary&) = delete;

    // ---- core ----
    bool SetParent(const Ref<Object>& owner);
    // A deliverable's own variant may do more at Init and keep more at Quit.
    virtual bool Init();
    virtual void Quit();
    const Ref<Object>& Connector() const { return connector_; }
    const Ref<Object>& InitListTable() const { return initList_; }
    const Ref<Object>& Logger() const { return logManager_; }
    bool initialized() const { return initialized_; }
    // Whether the last Init failed because the connector service gave no answer (its process gone).
    bool initUnanswered() const { return initUnanswered_; }
    // The Ret of the latest connector call the library made itself.
    int32_t lastReturnCode() const { return lastReturnCode_; }

    void WriteLog(std::string_view module, std::string_view procedure, int16_t level, std::string_view text) noexcept;
    // The description of the exception being handled.
    static std::string currentErrorText() noexcept;
    std::string GetVal(std::string_view name);
    // Raises for a value that has no text (an array), as the modules expect.
    bool IsBlank(const Variant& value) const;
    std::string GetErrorText(int32_t code, int32_t table, std::string_view method);
    // Fails with the connector's text for the Ret of a call: with ERP_E_NOANSWER when the ERP gave
    // the call no answer (unanswered), else E_FAIL.
    [[noreturn]] void failCall(int32_t code, int32_t table, std::string_view method);
    virtual Variant UserInfo(std::string_view key);

    // ---- filters, keys and key sets ----
    std::string AsFilter(const Variant& value);
    std::string CreateFilter(const Variant& values);
    virtual Variant CreateFilterFromString(std::string_view description);
    Variant DecodeKey(std::string_view fieldList);
    virtual Variant DecodeKeySet(std::string_view keySet);
    // CreateFilter(DecodeKeySet(keySet)): the filter that selects a page's keys.
    virtual std::string KeySetFilter(std::string_view keySet);
    Variant GetKey(std::string_view name);
    Variant MakeKeySet(const Variant& resultSet);
    Variant KeysetCommas(const Variant& values, bool toMarker);
    // A count of 0 or none means no limit.
    std::string ReplaceStr(std::string_view text, std::string_view find, std::string_view replacement,
                           std::optional<int32_t> count = std::nullopt);

    // ---- result arrays and computed columns ----
    void TableFields(const Variant& fieldNames, int32_t table, std::string_view prefix);
    Variant FindFields(const Variant& ids, std::string_view prefix);
    Variant RefreshFields(const Variant& values);
    int32_t Column(const Variant& list, const Variant& id);
    Variant GetResult(const Variant& ids, const Variant& cols1, const Variant& cols2, const Variant& prefix1,
                      const Variant& prefix2, const Variant& record1, const Variant& record2);
    Variant GetResultset(const Variant& ids, const Variant& cols1, const Variant& cols2, const Variant& prefix1,
                         const Variant& prefix2, const Variant& result1, const Variant& result2);
    Variant ConcatenateResults(const Variant& result1, const Variant& result2);
    Variant TransformArray(const Variant& record);

    // ---- the web users' passwords ----
    // The table the init value Webusers names, or one the ERP lays out as a
    // web-user table (field 1 "Login", field 2 "Password").
    bool IsWebUserTable(int32_t table);
    // Whether field 2 of a web-user table is among the columns, the filter rows
    // or the key of a read (each may be Empty); the ERP is asked only then.
    bool TouchesWebUserPassword(int32_t table, const Variant& columns, const Variant& filters, const Variant& key);
    static std::string PasswordRefusal(int32_t table);

    // ---- date formulas ----
    Date CalcDate(std::string_view formula, Date base);
    Date MakeDate(int16_t day, int16_t month, int16_t year);
    bool IsValidDate(int16_t day, int16_t month, int16_t year);

    // ---- exchange rates, rounding and code numbering ----
    double ExchangeRate(std::string_view currencyCode, Date date);
    // 0 for a currency without a usable exchange rate (logged).
    double ExchangeAmtFCYToLCY(const Variant& date, std::string_view currencyCode, double amount, double factor);
    // The same, with nothing for a currency without a usable exchange rate, so
    // that a caller can tell it from an amount that converts to 0.
    std::optional<double> ConvertedFCYToLCY(const Variant& date, std::string_view currencyCode, double amount,
                                            double factor);
    double RoundNumber(double value, double precision);
    std::string IncStr(std::string_view code, int32_t step);

protected:
    // Reads the log manager, the connector service and the init list from the
    // owner's Globals; a failure is logged under Init and answers false.
    bool readGlobals();
    // Clears the initialised state and lets the three global objects go.
    void releaseGlobals();
    void setInitialized() { initialized_ = true; }
    void setLastReturnCode(int32_t code) { lastReturnCode_ = code; }

    // Runs body; a failure is logged under the operation's name at the level
    // given and answered with the fallback.
    template <class R, class F>
    R guarded(const char* operation, int16_t level, R fallback, F&& body) noexcept {
        try {
            return body();
        } catch (...) {
            WriteLog("CMLibrary", operation, level, currentErrorText());
        }
        return fallback;
    }
    Variant globalObject(std::string_view key);
    int32_t columnOf(const Variant& list, const Variant& id) const;

private:
    // The init list's value of that key: read early-bound where the list is this process's own.
    Variant initValue(std::string_view name);
    // One record of table 330 through GetRecordCols: Empty when there is none.
    Variant readRate(const Variant& codeFilter, const std::string& dateFilter, const Variant& columns);
    Variant joinColumns(const char* operation, const Variant& ids, const Variant& cols1, const Variant& cols2,
                        const Variant& prefix1, const Variant& prefix2, const Variant& data1, const Variant& data2,
                        bool rows);

    std::string applicationTitle_;
    Ref<Object> owner_;
    bool initialized_ = false;
    Ref<Object> connector_;
    Ref<Object> logManager_;
    Ref<Object> initList_;
    int32_t lastReturnCode_ = 0;
    bool initUnanswered_ = false;
};

}  // namespace quellon::modules
