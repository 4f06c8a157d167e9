#pragma once
// CMAddOrder: turns a basket into one sales order of the ERP (a header of
// table 36 and a line of table 37 per basket line), written by one
// PutDocument under a new number of the order series. Nothing is written
// unless every record read, every line priced and every check passed.
#include <cstdint>
#include <string>

#include "modules/support/price.h"
#include "modules/support/shop_library.h"

namespace quellon::modules::shop {

class CMAddOrder {
public:
    // Keeps the library and binds the writer's own price calculator to it.
    bool SetParent(CMLibrary& parent);
    // The new order's number, or Empty after a logged failure whose text is
    // left in the thread's error object.
    //   items: rows 1 to lineCount, column 1 the item number, column 2 the quantity.
    //   orderKey: "" or the key of this order (capitals and digits), written into the header's write
    //   key, which the ERP holds for one order only. An order of the customer that carries it
    //   already is answered with its number, and nothing is written: a repeated order gets the
    //   first one's answer, also when both were sent at once.
    // A write that may have been done although its answer did not come leaves XACT_E_INDOUBT as
    // the error object's code (else E_FAIL): nothing else is known of it. So does a write that the
    // ERP refused because the key's order exists already, when that order cannot be read then.
    Variant AddOrder(const Variant& customerNo, const Variant& items, const Variant& location, const Variant& shipType,
                     const Variant& lineCount, const Variant& shipToAddress, const Variant& shipmentDate,
                     const std::string& orderKey = {});
    // The customer's order that carries the key, as a row of its number, its shipment date and its
    // ship-to code; Empty when none does. Raises the connector's error.
    Variant OrderWithKey(const std::string& customerNo, const std::string& orderKey);

    // The date of the payment terms' formula in field 2 or 3; Empty after a
    // connector error.
    Variant EvalDate(const std::string& termsCode, int16_t fieldNo);
    // The payment terms' discount (field 4); Empty after a connector error.
    Variant Discount(const std::string& termsCode);
    int32_t HCol(int32_t fieldNo) const;
    int32_t LCol(int32_t fieldNo) const;
    int32_t lastReturnCode() const { return lastRet_; }

    static constexpr const char* DefaultAddress = "(Default customer address)";
    // The header's write key (the ERP's hidden field), which carries the order's key.
    static constexpr int32_t KeyField = 2000000001;
    // The ERP's code for a record that exists already: a write key held by another order.
    static constexpr int32_t ErpDuplicateRecord = 0x000D0516;

private:
    Variant readRecord(int32_t table, const Variant& filters, const Variant& columns);
    Variant termsRecord(const std::string& termsCode, const Variant& columns, const char* procedure);
    void header(const std::string& customer, const Variant& location, const Variant& shipType,
                const std::string& shipTo, const Date& shipmentDate);
    void line(int32_t i, const std::string& customer, const Variant& location, const Date& shipmentDate,
              const Variant& quantity);

    CMLibrary* parent_ = nullptr;
    CMPrice price_;
    SafeArray headerValues_;
    SafeArray lineValues_;
    Variant custRec_, billToRec_, shipToRec_, itemRec_, table289Rec_;
    std::string orderKey_;
    int32_t lastRet_ = 0;
};

}  // namespace quellon::modules::shop
