// The price calculator's frame (reads, filters, the failure path) and its
// steps up to the amounts: records, currency, base price, discounts, VAT.
#include "modules/support/price.h"

#include <cmath>
#include <vector>

#include "modules/support/calendar.h"
#include "modules/support/shop_library.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

// The order of the numbers matters: it becomes the order of the columns in what is read, so the
// same list has to be given to the read and later to field().
Variant fields(std::initializer_list<int16_t> numbers) {
    std::vector<Variant> list(numbers.begin(), numbers.end());
    return makeArray(std::move(list));
}

// One condition of a filter list: the field number and its filter text. Callers wrap one or more
// of these pairs in an outer array, even when there is only one.
Variant filterRow(int16_t fieldNo, Variant value) { return makeArray({fieldNo, std::move(value)}); }

// A value that has to be a number; an array or object fails with the conversion's text.
double number(const Variant& v) { return v.toR8(); }

// The quantity as a number: a number, a numeric text or Empty (0).
double quantityOf(const Variant& q) {
    // Empty counts as a quantity of 0, so the calculation goes on and gives unit prices with line
    // amounts of 0.
    if (q.isEmpty()) return 0;
    try {
        if (q.isNumeric() || q.isText()) {
            double value = q.toR8();
            // Infinity and NaN convert without an error, so they are sorted out here and end in
            // the same failure as a text that is no number.
            if (std::isfinite(value)) return value;
        }
    } catch (const AutomationError&) {
    }
    // The conversion's own error is dropped above so that the message can name the quantity. An
    // object or array has no text to show, so its type name stands in.
    std::string shown = q.isText() || q.isNumeric() ? q.toText() : varTypeName(q.type());
    fail("Quantity '" + shown + "' is not a number");
}

}  // namespace

CMPrice::CMPrice() = default;

bool CMPrice::SetParent(CMLibrary& parent) {
    parent_ = &parent;
    return true;
}

// A failed rounding does not stop the caller: it is logged and the result is 0. The log line is
// left out when no library has been set.
double CMPrice::RoundNumber(double value, double precision) {
    try {
        return roundToPrecision(value, precision);
    } catch (const AutomationError& e) {
        if (parent_) parent_->WriteLog("CMPrice", "RoundNumber", 2, e.description());
    }
    return 0;
}

Currency CMPrice::currency(double value) {
    try {
        return currencyFromDouble(value);
    } catch (const AutomationError&) {
        return {};  // not reached after a successful Calculate
    }
}

// Runs the steps in a fixed order, because each builds on members set before it. The currency
// needs the customer record, the base price needs the rate, the discounts need the flags of the
// price record, and the amounts need all of these. The discount tables come last and use the unit
// text and the final permission flags.
bool CMPrice::Calculate() {
    unanswered_ = false;
    // Without a library there is neither a connector nor a log, so this false leaves no log line.
    if (!parent_) return false;
    try {
        // Cleared before the first step, so that a failure ahead of any read, such as a bad
        // quantity, is not judged by the return code of the previous run.
        lastRet_ = 0;
        reset();
        readMasterRecords();
        readCurrency();
        readBasePrice();
        readDiscounts();
        computeAmounts();
        readExtendedText();
        readUnitOfMeasure();
        readDescriptions();
        readQuantityDiscounts();
        readInvoiceDiscounts();
        return true;
    } catch (const AutomationError& e) {
        // Both signs are checked: the error itself, and the return code, which still holds
        // NoAnswer when a read was interrupted before its code came back.
        unanswered_ = modules::unanswered(e) || modules::unanswered(lastRet_);
        parent_->WriteLog("CMPrice", "Calculate", 2, e.description());
    } catch (const std::exception& e) {
        parent_->WriteLog("CMPrice", "Calculate", 2, e.what());
    } catch (...) {
        parent_->WriteLog("CMPrice", "Calculate", 2, "Unexpected error");
    }
    return false;
}

// The connector fills result and ret through the two by-reference arguments, so both must stay
// alive until the call is over. Their places in the list belong to the call and cannot be swapped.
Variant CMPrice::readRecord(int32_t table, const Variant& filters, const Variant& columns, const char* searchMethod,
                            const Variant& keys) {
    Variant result, ret;
    std::vector<Variant> args{table, filters, columns, searchMethod, Variant::byRef(result), keys,
                              Variant::byRef(ret)};
    // Set before the call and replaced only once a return code has arrived. If the call throws,
    // NoAnswer stays behind and Calculate can tell this failure from one the ERP reported.
    lastRet_ = NoAnswer;
    objectOf(Variant(parent_->Connector()), "GetRecordCols").invokeByName("GetRecordCols", Method, args);
    lastRet_ = ret.toI4();
    if (lastRet_ != 0) parent_->failCall(lastRet_, table, "GetRecordCols");
    return result;
}

// Works as readRecord does, including the NoAnswer mark, but the call has a different argument
// list: no search method, and an Empty value between the result and the return code.
Variant CMPrice::readRecords(int32_t table, const Variant& filters, const Variant& columns) {
    Variant result, ret;
    std::vector<Variant> args{table, filters, columns, Variant::byRef(result), Variant(), Variant::byRef(ret)};
    lastRet_ = NoAnswer;
    objectOf(Variant(parent_->Connector()), "GetRecordsetCols").invokeByName("GetRecordsetCols", Method, args);
    lastRet_ = ret.toI4();
    if (lastRet_ != 0) parent_->failCall(lastRet_, table, "GetRecordsetCols");
    return result;
}

// The position of the number in the column list is used as the index into the record. Field 18 of
// table27Cols_, for example, is the seventh column. A number that is not in the list gives -1
// instead of a position, so a field read by a later step must first be added to its list in
// reset().
Variant CMPrice::field(const Variant& record, const Variant& columns, int16_t fieldNo) const {
    return record.array().at(parent_->Column(columns, fieldNo));
}

// Item, customer and currency codes travel as exact values, so a code that
// holds filter characters selects only itself.
std::string CMPrice::literal(const Variant& value) const { return literal(textOf(value)); }
std::string CMPrice::literal(const std::string& value) const { return parent_->AsFilter(Variant(value)); }

// Clears what later steps set only on some of their paths, such as discounts that are read only
// when allowed. Values that each successful run overwrites, such as unitPrice_, are left as they
// are.
void CMPrice::reset() {
    qtyDiscPct_ = int16_t(0);
    qtyDiscCode_ = Variant();
    custItemDiscPct_ = int16_t(0);
    invDiscAllowed_ = false;
    invDisc_ = Variant();
    qtyDiscAllowed_ = false;
    qtyDisc_ = Variant();
    custItemDiscAllowed_ = false;
    amountPrecision_ = 0;
    unitAmountPrecision_ = 0;
    currencyFactor_ = 0;
    table27Cols_ = fields({3, 5, 8, 13, 14, 15, 18, 22, 99});
    table18Cols_ = fields({22, 23, 24, 33, 34, 45, 81, 110});
    table311Cols_ = fields({3});
    table325Cols_ = fields({3, 4});
    table28Cols_ = fields({3, 5, 8, 9, 10});
    table29Cols_ = fields({4});
    table20Cols_ = fields({3});
    table4Cols_ = fields({13, 14});
    table98Cols_ = fields({71, 73, 74});
    table330Cols_ = fields({3, 5, 6});
    table279Cols_ = fields({4});

    // Converted before the first read, so an unusable quantity fails without a call to the ERP.
    quantityValue_ = quantityOf(quantity_);
    // The day is taken once, so both date filters speak of the same day even if midnight passes
    // during the calculation. The first accepts dates up to and including today, the second
    // accepts today, later dates and a blank date.
    std::string day = dayText(today());
    upToToday_ = ".." + day;
    fromTodayOrBlank_ = day + "..|''";
    rateFound_ = false;
    priceFound_ = false;
}

void CMPrice::readMasterRecords() {
    table27Rec_ = readRecord(27, makeArray({filterRow(1, literal(itemNo_))}), table27Cols_, "-");
    if (table27Rec_.isEmpty()) fail("Item '" + textOf(itemNo_) + "' not found");
    table18Rec_ = readRecord(18, makeArray({filterRow(1, literal(customerNo_))}), table18Cols_, "-");
    if (table18Rec_.isEmpty()) fail("Customer '" + textOf(customerNo_) + "' not found");
    // When field 45 names another customer, that customer's record replaces the first one.
    // Currency, price group, discount groups, VAT group and translation then all come from it.
    // Only one step is taken: field 45 of the second record is not followed.
    std::string billTo = textOf(field(table18Rec_, table18Cols_, 45));
    if (!billTo.empty()) {
        table18Rec_ = readRecord(18, makeArray({filterRow(1, literal(billTo))}), table18Cols_, "-");
        if (table18Rec_.isEmpty()) fail("Customer '" + billTo + "' not found");
    }
    table311Rec_ = readRecord(311, Variant(), table311Cols_, "-");
    if (table311Rec_.isEmpty()) fail("Sales Setup not found");
    // Must come after the replacement above, since the customer's half of the VAT key is taken
    // from the record that is finally used.
    Variant vatFilters = makeArray({filterRow(1, literal(field(table18Rec_, table18Cols_, 110))),
                                    filterRow(2, literal(field(table27Rec_, table27Cols_, 99)))});
    table325Rec_ = readRecord(325, vatFilters, table325Cols_, "-");
    if (table325Rec_.isEmpty()) fail("VAT Setup not found");
    translation_ = textOf(field(table18Rec_, table18Cols_, 24));
}

void CMPrice::readCurrency() {
    currencyCode_ = textOf(field(table18Rec_, table18Cols_, 22));
    if (currencyCode_.empty()) {
        // The local currency's amounts are rounded as every document of the ERP rounds them,
        // never stored with the unrounded digits of a product.
        const Variant setup = readRecord(98, Variant(), table98Cols_, "-");
        const bool found = !setup.isEmpty();
        localCurrency_ = found ? textOf(field(setup, table98Cols_, 71)) : std::string();
        // A missing setup record is no failure: the default precisions apply and the local
        // currency code stays empty.
        amountPrecision_ = number(precisionOr(found ? field(setup, table98Cols_, 73) : Variant(), DefaultAmountPrecision));
        unitAmountPrecision_ =
            number(precisionOr(found ? field(setup, table98Cols_, 74) : Variant(), DefaultUnitAmountPrecision));
        return;
    }
    table4Rec_ = readRecord(4, makeArray({filterRow(1, literal(currencyCode_))}), table4Cols_, "-");
    if (table4Rec_.isEmpty()) return;
    amountPrecision_ = number(field(table4Rec_, table4Cols_, 13));
    unitAmountPrecision_ = number(field(table4Rec_, table4Cols_, 14));
    // Each call overwrites table330Rec_, so the values of the first rate have to be copied out
    // before the second one is read.
    auto rate = [&](const std::string& code) {
        table330Rec_ = readRecord(330, makeArray({filterRow(1, literal(code)), filterRow(2, upToToday_)}),
                                  table330Cols_, "+");
        return !table330Rec_.isEmpty();
    };
    if (!rate(currencyCode_)) return;
    double amount = number(field(table330Rec_, table330Cols_, 3));
    double relational = number(field(table330Rec_, table330Cols_, 6));
    std::string relationalCode = textOf(field(table330Rec_, table330Cols_, 5));
    // A zero amount would divide by zero here, and a zero relational amount would give a factor of
    // 0, by which prices are divided later.
    if (amount == 0 || relational == 0) return;
    // The factor is the value of 100 units of the currency. An amount of 100 with a relational
    // amount of 745 gives 745 / 100 * 100 = 745.
    currencyFactor_ = relational / amount * 100;
    if (relationalCode.empty()) {
        rateFound_ = true;
        return;
    }
    if (!rate(relationalCode)) {
        // The half-built factor relates to the other currency, not to the local one, so it is
        // withdrawn rather than left for CurrencyFactor() to report.
        currencyFactor_ = 0;
        return;
    }
    amount = number(field(table330Rec_, table330Cols_, 3));
    relational = number(field(table330Rec_, table330Cols_, 6));
    if (amount == 0 || relational == 0) {
        currencyFactor_ = 0;
        return;
    }
    // Chains the two rates. With a first factor of 90 and a second rate of 745 for 100, the result
    // is 745 * 90 / 100 = 670.5.
    currencyFactor_ = relational * currencyFactor_ / amount;
    rateFound_ = true;
}

void CMPrice::readBasePrice() {
    std::string priceGroup = textOf(field(table18Rec_, table18Cols_, 23));
    Variant filters = makeArray({
        filterRow(1, literal(itemNo_)),
        // A customer without a price group sends the empty filter text as it is.
        filterRow(2, priceGroup.empty() ? priceGroup : literal(priceGroup) + "|''"),
        filterRow(5400, literal(field(table27Rec_, table27Cols_, 8))),
        filterRow(3, currencyCode_.empty() ? std::string("''") : literal(currencyCode_) + "|''"),
        filterRow(4, upToToday_),
    });
    table28Rec_ = readRecord(28, filters, table28Cols_, "+");
    if (!table28Rec_.isEmpty()) {
        priceFound_ = true;
        // These three flags are provisional: readDiscounts still combines two of them with the
        // item's and the customer's own settings.
        qtyDiscAllowed_ = field(table28Rec_, table28Cols_, 8).toBool();
        custItemDiscAllowed_ = field(table28Rec_, table28Cols_, 9).toBool();
        invDiscAllowed_ = field(table28Rec_, table28Cols_, 10).toBool();
        unitPrice_ = number(field(table28Rec_, table28Cols_, 5));
        // The filter also lets through prices with a blank currency, which are in local currency.
        // Only those are converted: with a factor of 745, a price of 1490 becomes 1490 / 745 * 100
        // = 200.
        bool inCustomerCurrency = textOf(field(table28Rec_, table28Cols_, 3)) == currencyCode_;
        if (!inCustomerCurrency && rateFound_) unitPrice_ = unitPrice_ / currencyFactor_ * 100;
        return;
    }
    // No price record matched, so the price on the item record is used. It is in local currency
    // and is converted in the same way.
    unitPrice_ = number(field(table27Rec_, table27Cols_, 18));
    if (unitPrice_ > 0 && !currencyCode_.empty() && rateFound_) unitPrice_ = unitPrice_ / currencyFactor_ * 100;
}

void CMPrice::readDiscounts() {
    bool itemInvDisc = field(table27Rec_, table27Cols_, 15).toBool();
    bool customerQtyDisc = field(table18Rec_, table18Cols_, 81).toBool();
    if (priceFound_) {
        // With a price record both sides must agree: a discount stays allowed only if the price
        // record and the item (invoice discount) or the customer (quantity discount) permit it.
        // Without one, the item or customer decides alone.
        invDiscAllowed_ = itemInvDisc && invDiscAllowed_;
        qtyDiscAllowed_ = customerQtyDisc && qtyDiscAllowed_;
    } else {
        custItemDiscAllowed_ = true;
        invDiscAllowed_ = itemInvDisc;
        qtyDiscAllowed_ = customerQtyDisc;
    }
    if (custItemDiscAllowed_) {
        Variant filters = makeArray({filterRow(1, literal(field(table18Rec_, table18Cols_, 34))),
                                     filterRow(2, literal(field(table27Rec_, table27Cols_, 14)))});
        table20Rec_ = readRecord(20, filters, table20Cols_, "-");
        custItemDiscPct_ = table20Rec_.isEmpty() ? Variant(int16_t(0)) : field(table20Rec_, table20Cols_, 3);
    }
    if (qtyDiscAllowed_) {
        Variant code = field(table27Rec_, table27Cols_, 13);
        qtyDiscCode_ = code;
        // Selects the steps whose minimum quantity has been reached: a quantity of 12 gives the
        // filter "..12". If none is reached, the percentage is 0.
        Variant filters = makeArray({filterRow(1, literal(code)), filterRow(3, ".." + Variant(quantityValue_).toText())});
        table29Rec_ = readRecord(29, filters, table29Cols_, "+");
        qtyDiscPct_ = table29Rec_.isEmpty() ? Variant(int16_t(0)) : field(table29Rec_, table29Cols_, 4);
    }
}

void CMPrice::computeAmounts() {
    // Keeps the price before discount, because unitPrice_ is reduced below.
    baseUnitPrice_ = unitPrice_;
    double vatPct = number(field(table325Rec_, table325Cols_, 4));
    int32_t vatCalcType = field(table325Rec_, table325Cols_, 3).toI4();
    // A percentage counts only for calculation type 0. For other types the reported VATPct is 0 as
    // well.
    if (vatCalcType != 0) vatPct = 0;
    vatPct_ = vatPct;
    vatCalcType_ = vatCalcType;
    unitCostLCY_ = number(field(table27Rec_, table27Cols_, 22));
    lineDiscAmount_ = 0;
    lineDiscPct_ = 0;
    double d = numericValue(parent_->GetVal("Discount"));
    double qtyPct = number(qtyDiscPct_), custPct = number(custItemDiscPct_);
    // Setup value 0 adds the percentages: 5 + 10 + 10 = 25 % of 200 leaves 150. Otherwise the
    // customer's percentage is taken from the already reduced price: 15 % of 200 leaves 170, then
    // 10 % of 170 leaves 153.
    if (field(table311Rec_, table311Cols_, 3).toI4() == 0) {
        discPctWork_ = d + qtyPct + custPct;
        lineDiscPct_ = discPctWork_;
        if (discPctWork_ > 0) {
            lineDiscAmount_ = baseUnitPrice_ * (discPctWork_ / 100);
            unitPrice_ = baseUnitPrice_ - lineDiscAmount_;
        }
    } else {
        discPctWork_ = d + qtyPct;
        if (discPctWork_ > 0) {
            lineDiscAmount_ = baseUnitPrice_ * (discPctWork_ / 100);
            unitPrice_ = baseUnitPrice_ - lineDiscAmount_;
        }
        discPctWork_ = custPct;
        if (discPctWork_ > 0) {
            lineDiscAmount_ = unitPrice_ * (discPctWork_ / 100);
            unitPrice_ = unitPrice_ - lineDiscAmount_;
        }
        // The two partial discounts are replaced by their total, measured from the base price: 200
        // - 153 = 47, which is 23.5 %. A base price of 0 would divide by zero, so it gives 0 %.
        lineDiscAmount_ = baseUnitPrice_ - unitPrice_;
        lineDiscPct_ = baseUnitPrice_ > 0 ? RoundNumber(lineDiscAmount_ / baseUnitPrice_ * 100, 0.01) : 0;
    }

    const double q = quantityValue_, ap = amountPrecision_;
    // The line is computed from the unrounded unit price, which is why unitPrice_ is rounded only
    // further down. With 1000 pieces at 0.12345 the line is 123.45, while a price first rounded to
    // 0.123 would give 123.
    lineAmount_ = RoundNumber(q * unitPrice_, ap);
    unitVAT_ = RoundNumber(vatPct / 100 * unitPrice_, ap);
    lineVATAmount_ = RoundNumber(vatPct / 100 * lineAmount_, ap);
    unitPriceIncVAT_ = RoundNumber(unitPrice_ + unitVAT_, ap);
    lineAmountIncVAT_ = lineAmount_ + lineVATAmount_;
    // Up to this point the member held the discount of one unit; from here on it is that of the
    // whole line.
    lineDiscAmount_ = RoundNumber(q * lineDiscAmount_, ap);
    unitPrice_ = RoundNumber(unitPrice_, unitAmountPrecision_);
    baseUnitPrice_ = RoundNumber(baseUnitPrice_, unitAmountPrecision_);
    if (rateFound_) {
        // The two conversions run in opposite directions: the cost goes from local to customer
        // currency, the line total from customer to local currency. At a factor of 745, a total of
        // 153 becomes 1139.85.
        unitCost_ = RoundNumber(unitCostLCY_ / currencyFactor_ * 100, ap);
        lineAmountIncVATLCY_ = RoundNumber(lineAmountIncVAT_ * currencyFactor_ / 100, ap);
    } else {
        unitCost_ = unitCostLCY_;
        lineAmountIncVATLCY_ = lineAmountIncVAT_;
    }
    // Every currency result must fit its four-decimal type: what does not is
    // an overflow of this calculation, not of a later property read.
    for (double amount : {lineAmount_, lineAmountIncVAT_, lineAmountIncVATLCY_, lineDiscAmount_, lineDiscPct_,
                          unitCostLCY_, unitCost_, unitPrice_, unitVAT_, unitPriceIncVAT_, baseUnitPrice_,
                          lineVATAmount_})
        currencyFromDouble(amount);
}

// Customer, item and quantity must already be set on the calculator; the item given here serves
// only the message. The detailed cause is in the log, while the caller gets a general text and an
// error code that sets a missing answer apart.
void calculatePrice(CMPrice& price, const Variant& item) {
    if (price.Calculate()) return;
    throw AutomationError(price.unanswered() ? ERP_E_NOANSWER : E_FAIL,
                          "Item price cannot be calculated (item '" + textOf(item) + "')");
}

}  // namespace quellon::modules::shop
