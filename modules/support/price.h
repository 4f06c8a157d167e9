#pragma once
// CMPrice: one item's price for one customer and quantity, read from the ERP
// on every Calculate: prices, discounts, VAT, amounts, costs in the customer's
// currency, the texts in the customer's translation and the two discount tables.
#include <cstdint>
#include <string>

#include "platform/automation/variant.h"

namespace quellon::modules::shop {

class CMLibrary;

class CMPrice {
public:
    CMPrice();

    // The library that gives the connector, init values and log; it must
    // outlive the calculator (the owners hold both).
    bool SetParent(CMLibrary& parent);
    // The value as a multiple of the precision (halves away from zero); 0
    // after a logged overflow.
    double RoundNumber(double value, double precision);
    // True when every step succeeded; false after one level-2 log line.
    bool Calculate();

    void PriceCustomerNo(const Variant& customerNo) { customerNo_ = customerNo.deref(); }
    void PriceItemNo(const Variant& itemNo) { itemNo_ = itemNo.deref(); }
    void PriceQuantity(const Variant& quantity) { quantity_ = quantity.deref(); }

    // ---- results of the last Calculate ----
    Currency LineAmount() const { return currency(lineAmount_); }
    Currency LineAmountIncVAT() const { return currency(lineAmountIncVAT_); }
    Currency LineAmountIncVATLCY() const { return currency(lineAmountIncVATLCY_); }
    bool CustItemDiscAllowed() const { return custItemDiscAllowed_; }
    Variant CustItemDiscPct() const { return custItemDiscPct_; }
    double CurrencyFactor() const { return currencyFactor_; }
    Variant ExtendedText() const { return extendedText_; }
    Variant InvDisc() const { return invDisc_; }
    bool InvDiscAllowed() const { return invDiscAllowed_; }
    Variant ItemDescription() const { return itemDescription_; }
    Variant ItemDescription2() const { return itemDescription2_; }
    Currency LineDiscAmount() const { return currency(lineDiscAmount_); }
    Currency LineDiscPct() const { return currency(lineDiscPct_); }
    Variant QtyDiscCode() const { return qtyDiscCode_; }
    Variant QtyDiscPct() const { return qtyDiscPct_; }
    Variant QtyDisc() const { return qtyDisc_; }
    bool QtyDiscAllowed() const { return qtyDiscAllowed_; }
    Currency UnitCostLCY() const { return currency(unitCostLCY_); }
    Currency UnitCost() const { return currency(unitCost_); }
    Variant UnitOfMeasure() const { return unitOfMeasure_; }
    Currency UnitPrice() const { return currency(unitPrice_); }
    Currency UnitVAT() const { return currency(unitVAT_); }
    Currency UnitPriceIncVAT() const { return currency(unitPriceIncVAT_); }
    Currency BaseUnitPrice() const { return currency(baseUnitPrice_); }
    Currency LineVATAmount() const { return currency(lineVATAmount_); }
    Variant VATCalcType() const { return vatCalcType_; }
    Variant VATPct() const { return vatPct_; }
    // The code of the currency the amounts are in: the (bill-to) customer's,
    // or for the local currency the general ledger setup's code for it.
    const std::string& PriceCurrency() const { return currencyCode_.empty() ? localCurrency_ : currencyCode_; }

    int32_t lastReturnCode() const { return lastRet_; }
    // Whether the last Calculate failed because the ERP gave one of its reads no answer (unanswered).
    bool unanswered() const { return unanswered_; }

private:
    // Nearest 1/10000; Calculate has checked that every amount fits.
    static Currency currency(double value);

    // The steps of Calculate; a failing one throws its description.
    void reset();
    void readMasterRecords();
    void readCurrency();
    void readBasePrice();
    void readDiscounts();
    void computeAmounts();
    void readExtendedText();
    void readUnitOfMeasure();
    void readDescriptions();
    void readQuantityDiscounts();
    void readInvoiceDiscounts();

    // One record (Empty when none matches) or every matching record
    // (two-dimensional, Empty when none matches); a non-zero return code fails.
    Variant readRecord(int32_t table, const Variant& filters, const Variant& columns, const char* searchMethod,
                       const Variant& keys = {});
    Variant readRecords(int32_t table, const Variant& filters, const Variant& columns);
    // Field F of a record read with the column list.
    Variant field(const Variant& record, const Variant& columns, int16_t fieldNo) const;
    // The value as that one value of a filter; "''" for the empty text.
    std::string literal(const Variant& value) const;
    std::string literal(const std::string& value) const;

    CMLibrary* parent_ = nullptr;
    int32_t lastRet_ = 0;
    bool unanswered_ = false;
    Variant table27Rec_, table18Rec_, table311Rec_, table325Rec_, table28Rec_, table29Rec_, table20Rec_, table4Rec_,
        table330Rec_, table279Rec_;
    Variant table27Cols_, table18Cols_, table311Cols_, table325Cols_, table28Cols_, table29Cols_, table20Cols_,
        table4Cols_, table330Cols_, table279Cols_, table98Cols_;
    Variant customerNo_, itemNo_, quantity_;
    std::string currencyCode_, localCurrency_;
    double unitPrice_ = 0;
    Variant vatPct_ = 0.0;
    Variant vatCalcType_ = int32_t(0);
    double unitVAT_ = 0, unitPriceIncVAT_ = 0, lineAmount_ = 0, lineVATAmount_ = 0, lineAmountIncVAT_ = 0,
           unitCostLCY_ = 0;
    double discPctWork_ = 0;
    std::string unitOfMeasure_, itemDescription_, itemDescription2_;
    double baseUnitPrice_ = 0, currencyFactor_ = 0, amountPrecision_ = 0, unitAmountPrecision_ = 0;
    Variant qtyDiscPct_, qtyDiscCode_, custItemDiscPct_;
    double lineDiscAmount_ = 0, lineDiscPct_ = 0;
    bool invDiscAllowed_ = false;
    Variant invDisc_;
    bool qtyDiscAllowed_ = false;
    Variant qtyDisc_;
    bool custItemDiscAllowed_ = false;
    Variant extendedText_;
    double unitCost_ = 0, lineAmountIncVATLCY_ = 0;

    // Per Calculate: the quantity as a number, today's two date filters, the
    // customer's translation code, and whether a rate and a price record applied.
    double quantityValue_ = 0;
    std::string upToToday_, fromTodayOrBlank_, translation_;
    bool rateFound_ = false, priceFound_ = false;
};

// Calculates the item's price; fails when it cannot, with ERP_E_NOANSWER where a read of it got no answer.
void calculatePrice(CMPrice& price, const Variant& item);

}  // namespace quellon::modules::shop
