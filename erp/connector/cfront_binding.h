#pragma once
// CFrontApi: the C/FRONT library loaded at run time and bound by ordinal.
// Every wrapper clears the per-call error flag, calls the entry point and
// raises CCFrontException when the library reported an error meanwhile.
//
// The error state is process-wide because the library's callbacks carry no
// context. Its sticky flag is set by the first error ever reported (but for a
// refused filter, a write lock not granted in time, and an insert refused as a
// duplicate record) and keeps the connector unusable until the pool replaces the
// process; a new load (which in the connector program happens once per process)
// starts clean.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "erp/connector/cfront_exception.h"
#include "outside/erp/cfront/cfront_api.h"
#include "platform/text/locale.h"

namespace quellon::cfgate {

class CFrontApi {
public:
    // Field lists handed to C/FRONT hold at most this many numbers.
    static constexpr size_t maxListFields = 511;
    static constexpr int32_t loadRefused = -1;  // too old, or an entry point is missing
    // C/FRONT's code of a record that exists already (its primary key, or its write key).
    static constexpr int32_t duplicateRecord = 0x000D0516;

    CFrontApi() = default;
    CFrontApi(const CFrontApi&) = delete;
    CFrontApi& operator=(const CFrontApi&) = delete;

    // 0, or a failure code: loadRefused, or 2 / 193 when the file is missing / cannot be loaded.
    // Raises CCFrontException when the library reported an error while it was set up.
    int32_t load(const std::string& path);
    void unload();
    bool loaded() const { return loaded_; }
    // Loaded, and no error reported since.
    bool usable() const;
    // What the last failed load said, for the log.
    const std::string& loadError() const { return loadError_; }

    // ---- session ----
    int32_t version();
    void connectServer(const std::string& oemServer, const std::string& network);
    void disconnectServer();
    bool login(const std::string& oemUser, const std::string& oemPassword);
    void openCompany(const std::string& oemCompany);
    void closeCompany();
    // Company names in the OEM code page; nullptr at the end.
    const char* nextCompany(const char* previous);

    // ---- tables and records ----
    HTABLE openTable(int32_t tableNo);
    void closeTable(HTABLE t);
    void lockTable(HTABLE t);
    HREC allocRecord(HTABLE t);
    void freeRecord(HREC r);
    void initRecord(HTABLE t, HREC r);
    // Allows "not found" for this search only: false then.
    bool findRecord(HTABLE t, HREC r, const char* method);
    bool nextRecord(HTABLE t, HREC r);
    // An insert refused as a duplicate record leaves the session as usable as it was.
    void insertRecord(HTABLE t, HREC r);
    void modifyRecord(HTABLE t, HREC r);
    void deleteRecord(HTABLE t, HREC r);
    int32_t countRecords(HTABLE t);
    void setFilter(HTABLE t, int32_t field, const std::string& oemExpression);
    // The sort key: the first maxListFields fields.
    void setCurrentKey(HTABLE t, const std::vector<int32_t>& fields);
    // The calculated fields among these (class 1), at most maxListFields.
    void calcFields(HTABLE t, HREC r, const std::vector<int32_t>& fields);
    // Every calculated field of the table.
    void calcAllFields(HTABLE t, HREC r);

    // ---- fields ----
    int16_t fieldCount(HTABLE t);
    int32_t nextField(HTABLE t, int32_t field);
    uint16_t fieldType(HTABLE t, int32_t field);
    int16_t fieldSize(HTABLE t, int32_t field);
    const char* fieldName(HTABLE t, int32_t field);
    int16_t fieldClass(HTABLE t, int32_t field);
    int16_t fieldAttribute(HTABLE t, int32_t field);
    void assignField(HTABLE t, HREC r, int32_t field, uint16_t type, const void* value, int16_t size);
    void* fieldData(HTABLE t, HREC r, int32_t field);
    int32_t fieldDataSize(HTABLE t, int32_t field, const void* data);

    // ---- transactions ----
    void beginWriteTransaction();
    void endWriteTransaction();
    void abortWriteTransaction();

    // ---- values ----
    std::string decimalToText(const void* decimal);
    void textToDecimal(void* decimal, const std::string& text);
    double decimalToDouble(const void* decimal);
    int32_t makeDate(int32_t year, int32_t month, int32_t day);
    void splitDate(int32_t date, int32_t& year, int32_t& month, int32_t& day);
    int32_t makeTime(int32_t hour, int32_t minute, int32_t second);
    void splitTime(int32_t time, int32_t& hour, int32_t& minute, int32_t& second);
    std::string dateToText(int32_t date);
    // The value's text, formatted into a buffer of bufferSize bytes.
    std::string formatField(const void* data, int32_t bufferSize);
    void evaluateText(void* value, int32_t size, const std::string& oemText);

private:
    template <class F, class... A>
    auto call(int ordinal, A... args);
    void* proc(int ordinal) const;
    std::vector<int32_t> flowFieldsOf(HTABLE t, const std::vector<int32_t>& fields);

    void* library_ = nullptr;
    std::array<void*, CF_LAST_ORDINAL + 1> procs_{};
    bool loaded_ = false;
    std::string loadError_;
};

// Decimal text as C/FRONT prints it: drops every digit-group separator and
// reads the rest under the locale (the system's). Throws std::invalid_argument when it is no number.
double decimalTextToDouble(std::string text, const std::string& groupSeparator,
                           const text::Locale& locale = text::systemLocale());
// The separator between the first "1" and the first "0" of a formatted probe value.
std::string groupSeparatorOf(const std::string& probeText);

}  // namespace quellon::cfgate
