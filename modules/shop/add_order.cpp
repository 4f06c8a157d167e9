/*
 * Writes an order with its lines to the ERP through the connector of the parent library. AddOrder
 * drives it: it checks the basket, looks for an order already written under the same key, reads
 * the customer, address and item records into members, and lets header() and line() copy them into
 * value arrays that go out in one PutDocument call. Those two read only what AddOrder has just
 * loaded and priced, so the order of its steps matters. The column lists serve both as the request
 * to the connector and as the map from a field number to its place in an array. SetParent must
 * come first, since reads, settings and logging go through the parent. Failures inside AddOrder
 * end as error info, a log line and an Empty answer.
 */
#include "modules/shop/add_order.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

using Fields = std::vector<int32_t>;

// Appends from to to, both included, to a copy of the list, so calls can be nested: range({1}, 4,
// 6) gives 1, 4, 5, 6.
Fields range(Fields out, int32_t from, int32_t to) {
    for (int32_t f = from; f <= to; ++f) out.push_back(f);
    return out;
}
// The lists below spell out std::initializer_list because C++ does not accept a bare braced list
// as an operand of +.
Fields operator+(Fields a, std::initializer_list<int32_t> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The place of a field here is its index in headerValues_: fields 1 to 37 take 0 to 36, so field
// 40 is at 37. A field that header() sets must be listed, or it has no place in the array. The
// list is sent along with the values, so both always have the same order and length.
const Fields HeaderCols =
    range(range(range(range({}, 1, 37) + std::initializer_list<int32_t>{40, 41, 43, 45, 47, 51, 52, 53, 55, 56, 57, 58,
                                                                       62, 63, 64, 65, 70, 71},
                            73, 94),
                      97, 102),
          104, 109) +
    std::initializer_list<int32_t>{114, 115, 116, 117, CMAddOrder::KeyField};
// Does for lineValues_ what HeaderCols does for the header: field 13 is at index 12 and field 15,
// the next one listed, at 13. A field set in line() must be listed here.
const Fields LineCols = range(range({}, 1, 13) + std::initializer_list<int32_t>{15, 16, 17, 18, 22, 23, 25, 26, 27, 28, 29, 30,
                                                                               32, 34, 35, 36, 37, 38, 40, 41, 42, 43},
                              45, 53) +
                        std::initializer_list<int32_t>{55, 57, 58, 59, 60, 61, 63, 64, 67, 68, 69, 71, 72, 73, 74, 75,
                                                       77, 78, 79, 80, 81, 82, 83, 85, 86, 87, 89, 90, 91, 92, 93,
                                                       95, 96, 97, 98, 99, 100, 101, 5400, 5402, 5403, 5404, 5405,
                                                       5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495};
// For this list and the four after it, a field read later through field() must be in the list its
// record was read with. Field 45 names the customer who is billed.
const Fields CustCols = {2, 4, 5, 6, 7, 8, 32, 35, 45, 91, 92};
// Field 22 is the currency and field 47 the code that selects the record of table 289; AddOrder
// uses both besides header() and line().
const Fields BillToCols = {1,  2,  4,  5,  6,  7,  8,  16, 17, 21, 22, 23, 24, 27,
                           29, 33, 34, 35, 47, 81, 82, 86, 87, 88, 91, 92, 110, 115};
const Fields ShipToCols = {2, 3, 4, 5, 6, 7, 8, 32, 35, 91, 92, 108};
const Fields Table289Cols = {1, 3, 4};
const Fields ItemCols = {1, 8, 11, 13, 15, 22, 41, 42, 43, 44, 91, 98, 99, 100};

// Keeps the order of the list, on which the lookup by position() depends.
Variant columns(const Fields& f) {
    std::vector<Variant> v(f.begin(), f.end());
    return makeArray(std::move(v));
}

// Gives the zero-based place of a field, or -1 when it is not listed. In CustCols field 45 is at
// 8.
int32_t position(const Fields& f, int32_t fieldNo) {
    auto it = std::find(f.begin(), f.end(), fieldNo);
    return it == f.end() ? -1 : static_cast<int32_t>(it - f.begin());
}

// Field f of a record read with the column list.
Variant field(const Variant& record, const Fields& cols, int16_t f) {
    // An Empty record gives Empty fields, so an optional record that was not read simply leaves
    // its order fields blank.
    if (record.isEmpty()) return {};
    const SafeArray& a = record.array();
    // Counting from the lower bound makes the lookup work for arrays that start at 0 or at 1. The
    // field must be in cols.
    return a.at(a.lbound(1) + position(cols, f));
}

// One filter row for the connector: the field number and the filter text it must match.
Variant oneRow(int32_t field, std::string text) { return makeArray({field, std::move(text)}); }

}  // namespace

// Keeps a plain pointer, so the parent must outlive this object. The price calculator gets the
// same parent; if it refuses, the answer is false, with error info and a log line.
bool CMAddOrder::SetParent(CMLibrary& parent) {
    parent_ = &parent;
    if (price_.SetParent(parent)) return true;
    setErrorInfo({E_FAIL, "ISCNav20.CMAddOrder", "Price - parent cannot be set"});
    parent.WriteLog("CMAddOrder", "SetParent", 2, "Price - parent cannot be set");
    return false;
}

// The header array starts at 0, so the place in the list is directly the index.
int32_t CMAddOrder::HCol(int32_t fieldNo) const { return position(HeaderCols, fieldNo); }
// Gives the second index into lineValues_; the first is the line's number.
int32_t CMAddOrder::LCol(int32_t fieldNo) const { return position(LineCols, fieldNo); }

// Reads one record of a table by filter rows; callers take an Empty result as "not found". The
// connector fills result and ret through the by-reference arguments, so both are read only after
// the call.
Variant CMAddOrder::readRecord(int32_t table, const Variant& filters, const Variant& cols) {
    Variant result, ret;
    std::vector<Variant> args{table, filters, cols, "-", Variant::byRef(result), Variant(), Variant::byRef(ret)};
    objectOf(Variant(parent_->Connector()), "GetRecordCols").invokeByName("GetRecordCols", Method, args);
    // Stored before the check, so the code is kept when the call failed.
    lastRet_ = ret.toI4();
    if (lastRet_ != 0) parent_->failCall(lastRet_, table, "GetRecordCols");
    return result;
}

// The payment terms record, Empty when there is none; a connector error is
// logged under the procedure and answers nullopt through the exception.
Variant CMAddOrder::termsRecord(const std::string& termsCode, const Variant& cols, const char*) {
    return readRecord(3, makeArray({oneRow(1, parent_->AsFilter(termsCode))}), cols);
}

// Works out a date from the payment terms: fieldNo 2 picks one date formula of the record, any
// other number the formula in field 3. No terms code or no record means today.
Variant CMAddOrder::EvalDate(const std::string& termsCode, int16_t fieldNo) {
    if (termsCode.empty()) return today();
    try {
        Variant record = termsRecord(termsCode, columns({2, 3}), "EvalDate");
        if (record.isEmpty()) return today();
        const SafeArray& a = record.array();
        // The record was read with the columns 2 and 3 in that order, so the offset is 0 for field
        // 2 and 1 for field 3.
        return parent_->CalcDate(text::toUpper(textOf(a.at(a.lbound(1) + (fieldNo == 2 ? 0 : 1)))));
    } catch (...) {
        const std::string text = modules::CMLibrary::currentErrorText();
        // The failure ends here: the caller gets Empty for the date, and the order is still
        // written.
        setErrorInfo({E_FAIL, "ISCNav20.CMAddOrder", text});
        parent_->WriteLog("CMAddOrder", "EvalDate", 2, text);
    }
    return {};
}

// Answers the percentage in field 4 of the payment terms: 0 when there is no code or no record,
// but Empty after an error, so the two can be told apart.
Variant CMAddOrder::Discount(const std::string& termsCode) {
    if (termsCode.empty()) return int16_t(0);
    try {
        Variant record = termsRecord(termsCode, columns({4}), "Discount");
        if (record.isEmpty()) return int16_t(0);
        return record.array().at(record.array().lbound(1));
    } catch (...) {
        const std::string text = modules::CMLibrary::currentErrorText();
        setErrorInfo({E_FAIL, "ISCNav20.CMAddOrder", text});
        parent_->WriteLog("CMAddOrder", "Discount", 2, text);
    }
    return {};
}

// Looks for an order of this customer that carries the key. The first column answered is field 3,
// the order number, which AddOrder relies on. Errors are not caught here and go to the caller.
Variant CMAddOrder::OrderWithKey(const std::string& customerNo, const std::string& orderKey) {
    if (!parent_) fail("Order writer has no parent");
    return readRecord(36,
                      makeArray({oneRow(1, "1"), oneRow(2, parent_->AsFilter(customerNo)),
                                 oneRow(KeyField, parent_->AsFilter(orderKey))}),
                      columns({3, 21, 12}));
}

// Fills headerValues_ from the records held in members. AddOrder must have sized the array, set
// orderKey_ and read the customer, the bill-to customer and, for an address other than the
// default, the ship-to record. Field 33 is left out, as it needs the currency factor that is known
// only after pricing.
void CMAddOrder::header(const std::string& customer, const Variant& location, const Variant& shipType,
                        const std::string& shipTo, const Date& shipmentDate) {
    const bool standard = shipTo == DefaultAddress;
    auto C = [&](int16_t f) { return field(custRec_, CustCols, f); };
    auto B = [&](int16_t f) { return field(billToRec_, BillToCols, f); };
    auto S = [&](int16_t f) { return field(shipToRec_, ShipToCols, f); };
    auto P = [&](int16_t f) { return table289Rec_.isEmpty() ? Variant() : field(table289Rec_, Table289Cols, f); };
    auto set = [&](int16_t f, Variant v) { headerValues_.at(HCol(f)) = std::move(v); };
    // Only the number 1 means shipping; an Empty value, a text that is not numeric or another
    // number counts as pickup, which also leaves the agent blank.
    const bool pickup = !(shipType.isNumeric() && shipType.toR8() == 1);
    const std::string method = parent_->GetVal(pickup ? "ShpPickup" : "ShpMethod");
    const std::string agent = pickup ? std::string() : parent_->GetVal("ShpAgent");
    const Date day = today();
    const std::string terms = textOf(B(27));

    set(1, int16_t(1));
    set(2, customer);
    set(3, "%%DocNo%%");
    headerValues_.at(HCol(KeyField)) = orderKey_.empty() ? Variant() : Variant(orderKey_);
    // Pairs of header field and bill-to field: {5, 2} puts field 2 of the bill-to customer into
    // header field 5.
    const int16_t fromBillTo[][2] = {{4, 1}, {5, 2}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {10, 8}, {29, 16}, {30, 17},
                                     {31, 21}, {32, 22}, {34, 23}, {35, 82}, {36, 81}, {37, 33}, {40, 34},
                                     {41, 24}, {43, 29}, {70, 86}, {71, 87}, {74, 88}, {85, 91}, {86, 92},
                                     {87, 35}, {116, 110}, {117, 115}};
    for (const auto& [h, b] : fromBillTo) set(h, B(b));
    set(12, standard ? Variant(std::string()) : S(2));
    // The ship-to fields: the ordering customer's own address or the ship-to record's.
    const int16_t address[][3] = {{13, 2, 3},   {14, 4, 4},   {15, 5, 5},   {16, 6, 6},   {17, 7, 7},  {18, 8, 8},
                                  {78, 35, 35}, {91, 91, 91}, {92, 92, 92}, {93, 35, 35}, {97, 32, 32}};
    // Each triple is the header, customer and ship-to field. {13, 2, 3} differs in its sources
    // because field 2 of a ship-to record is the address code, which went to field 12 above.
    for (const auto& [h, c, s] : address) set(h, standard ? C(c) : S(s));
    set(19, day);
    set(20, day);
    set(21, shipmentDate);
    set(22, "Order %%DocNo%%");
    set(23, B(27));
    set(24, EvalDate(terms, 2));
    set(25, Discount(terms));
    set(26, EvalDate(terms, 3));
    set(27, method);
    set(28, location);
    set(55, P(4));
    // These fields always take the ordering customer, even when another customer is billed or
    // another address is used.
    const int16_t fromCustomer[][2] = {{79, 2}, {80, 4}, {81, 5}, {82, 6}, {83, 7}, {84, 8}, {88, 91}, {89, 92}, {90, 35}};
    for (const auto& [h, c] : fromCustomer) set(h, C(c));
    set(94, P(3));
    set(99, day);
    set(104, P(1));
    set(105, agent);
    set(107, parent_->GetVal("OrdSeries"));
    set(108, parent_->GetVal("InvSeries"));
    set(109, parent_->GetVal("ShpSeries"));
    set(114, standard ? Variant() : S(108));
}

// Fills row i of lineValues_ from the current item record and the price just calculated, so it
// must run after calculatePrice and before the next item is read. Field 4 numbers the lines in
// steps of 10000: the third line gets 30000.
void CMAddOrder::line(int32_t i, const std::string& customer, const Variant& location, const Date& shipmentDate,
                      const Variant& quantity) {
    auto I = [&](int16_t f) { return field(itemRec_, ItemCols, f); };
    auto B = [&](int16_t f) { return field(billToRec_, BillToCols, f); };
    // The matrix rows start at 1, as i does, so no shift is needed.
    const int32_t row = i;
    auto set = [&](int16_t f, Variant v) { lineValues_.at(row, LCol(f)) = std::move(v); };
    const CMPrice& p = price_;
    set(1, int16_t(1));
    set(2, customer);
    set(3, "%%DocNo%%");
    set(4, int32_t(i * 10000));
    set(5, int16_t(2));
    set(6, I(1));
    set(7, location);
    set(8, I(11));
    set(9, I(13));
    set(10, shipmentDate);
    set(11, p.ItemDescription());
    set(12, p.ItemDescription2());
    set(13, p.UnitOfMeasure());
    // All eight fields get the basket's quantity as it is, without conversion.
    for (int16_t f : {15, 16, 17, 18, 5415, 5416, 5417, 5418}) set(f, quantity);
    set(22, p.BaseUnitPrice());
    set(23, I(22));
    set(25, p.VATPct());
    set(26, p.QtyDiscPct());
    set(27, p.LineDiscPct());
    set(28, p.LineDiscAmount());
    set(29, p.LineAmount());
    set(30, p.LineAmountIncVAT());
    set(32, I(15));
    set(34, I(41));
    set(35, I(42));
    set(36, I(43));
    set(37, I(44));
    set(40, B(16));
    set(41, B(17));
    set(42, B(23));
    set(43, B(81));
    set(55, p.CustItemDiscPct());
    set(57, p.LineAmountIncVAT());
    set(68, B(1));
    set(74, B(88));
    set(75, I(91));
    set(77, p.VATCalcType());
    set(87, I(98));
    set(89, B(110));
    set(90, I(99));
    set(91, B(22));
    set(92, p.LineAmountIncVATLCY());
    set(96, I(100));
    set(99, p.LineAmount());
    set(100, p.UnitCost());
    set(5407, I(8));
}

// Answers the number of an order that already exists for the key, the connector's result for a new
// one, or Empty after a failure. Exceptions do not leave the method; the error info then tells
// whether the write is in doubt.
Variant CMAddOrder::AddOrder(const Variant& customerNo, const Variant& items, const Variant& location,
                             const Variant& shipType, const Variant& lineCount, const Variant& shipToAddress,
                             const Variant& shipmentDate, const std::string& orderKey) {
    // Declared outside the try so that the handler at the end can read it. It stays false until
    // the write is attempted.
    bool inDoubt = false;
    try {
        if (!parent_) fail("Order writer has no parent");
        const std::string series = parent_->GetVal("OrdSeries");
        const int32_t n = lineCount.deref().toI4();
        const Variant basket = items.deref();
        // The basket must cover rows 1 to n and columns 1 and 2, item and quantity; larger bounds
        // are accepted. For n = 3, an array of 0..3 by 0..2 passes and one of 1..2 by 1..2 is
        // refused.
        if (n < 1 || !basket.isArray() || basket.array().dims() != 2 || basket.array().lbound(1) > 1 ||
            basket.array().ubound(1) < n || basket.array().lbound(2) > 1 || basket.array().ubound(2) < 2)
            fail("Parameter 'Items' is not a list of " + std::to_string(n) + " items and quantities");
        const SafeArray& lines = basket.array();
        // A line that is no positive quantity would be an order line that
        // takes goods back or orders nothing.
        for (int32_t i = 1; i <= n; ++i) {
            const Variant& q = lines.at(i, 2);
            // Written as a negated comparison so that NaN, which is not greater than 0, is refused
            // too.
            if (!q.isNumeric() || !(q.toR8() > 0))
                fail("Quantity of item '" + textOf(lines.at(i, 1)) + "' must be a positive number (line " +
                     std::to_string(i) + ")");
        }
        const std::string customer = textOf(customerNo.deref());
        orderKey_ = orderKey;
        // Answers Empty without a read when there is no key. It is used before the write and again
        // when the ERP reports a duplicate.
        auto earlier = [&] {
            const Variant order = orderKey_.empty() ? Variant() : OrderWithKey(customer, orderKey_);
            return order.isEmpty() ? order : order.array().at(order.array().lbound(1));
        };
        // A repeated request with the same key gets the first order's number and writes nothing.
        if (Variant number = earlier(); !number.isEmpty()) return number;
        const std::string shipTo = textOf(shipToAddress.deref());
        const Variant where = location.deref();
        const Date date = shipmentDate.deref().toDate();

        headerValues_ = SafeArray::vector(0, static_cast<int32_t>(HeaderCols.size()) - 1);
        lineValues_ = SafeArray::matrix(1, n, 0, static_cast<int32_t>(LineCols.size()) - 1);
        // The ship-to and table 289 records are read only under a condition, so without this reset
        // those of the previous order would end up in this one.
        itemRec_ = shipToRec_ = table289Rec_ = Variant();

        custRec_ = readRecord(18, makeArray({oneRow(1, parent_->AsFilter(customer))}), columns(CustCols));
        if (custRec_.isEmpty()) fail("Customer '" + customer + "' not found");
        // A customer without a bill-to number pays for himself: the code falls back to his own
        // number and reads his record again with the larger column list.
        std::string billTo = textOf(field(custRec_, CustCols, 45));
        if (billTo.empty()) billTo = customer;
        billToRec_ = readRecord(18, makeArray({oneRow(1, parent_->AsFilter(billTo))}), columns(BillToCols));
        if (billToRec_.isEmpty()) fail("Bill-to customer '" + billTo + "' not found");
        if (shipTo != DefaultAddress) {
            // Filtered by customer as well as code, so an address of another customer is not
            // found.
            shipToRec_ = readRecord(
                222, makeArray({oneRow(1, parent_->AsFilter(customer)), oneRow(2, parent_->AsFilter(shipTo))}),
                columns(ShipToCols));
            if (shipToRec_.isEmpty()) fail("Ship-to address '" + shipTo + "' not found (customer '" + customer + "')");
        }
        const std::string method = textOf(field(billToRec_, BillToCols, 47));
        // This record is optional: without a code, or when none is found, header fields 55, 94 and
        // 104 stay Empty.
        if (!method.empty())
            table289Rec_ = readRecord(289, makeArray({oneRow(1, parent_->AsFilter(method))}), columns(Table289Cols));

        header(customer, where, shipType.deref(), shipTo, date);

        price_.PriceCustomerNo(customer);
        for (int32_t i = 1; i <= n; ++i) {
            const Variant& item = lines.at(i, 1);
            itemRec_ = readRecord(27, makeArray({oneRow(1, parent_->AsFilter(item))}), columns(ItemCols));
            if (itemRec_.isEmpty()) fail("Item '" + textOf(item) + "' not found");
            // From here on the number as stored in the item record is used, not the text of the
            // basket.
            const Variant itemNo = field(itemRec_, ItemCols, 1);
            price_.PriceItemNo(itemNo);
            price_.PriceQuantity(lines.at(i, 2));
            // Needs the customer, item and quantity set above; line() then reads the results from
            // price_.
            calculatePrice(price_, itemNo);
            line(i, customer, where, date, lines.at(i, 2));
        }
        // Taken from the last line's calculation; the check that n is at least 1 ensures there was
        // one.
        const double factor = price_.CurrencyFactor();
        // Without a factor the amounts are the local currency's: wrong in an
        // order of a foreign currency.
        const std::string currency = textOf(field(billToRec_, BillToCols, 22));
        if (!currency.empty() && factor == 0)
            fail("Currency '" + currency + "' has no currency record or exchange rate (bill-to customer '" + billTo +
                 "')");
        // Turns the factor into a rate for 100 units: 0.8 gives 1 / 0.8 * 100 = 125. A factor of 0
        // leaves the field Empty and avoids a division by zero.
        headerValues_.at(HCol(33)) = factor == 0 ? Variant() : Variant(1.0 / factor * 100.0);

        Variant result, ret;
        // Header and lines go out in a single call, each as table number, column list and values
        // in the same order.
        std::vector<Variant> args{series,
                                  36,
                                  columns(HeaderCols),
                                  Variant(headerValues_),
                                  37,
                                  columns(LineCols),
                                  Variant(lineValues_),
                                  Variant::byRef(result),
                                  Variant::byRef(ret)};
        try {
            objectOf(Variant(parent_->Connector()), "PutDocument").invokeByName("PutDocument", Method, args);
        } catch (const AutomationError& e) {
            // The service asked and no answer came: it may have written the order.
            inDoubt = answerLost(e);
            throw;
        }
        const int32_t written = ret.toI4();
        inDoubt = written == WriteInDoubt;
        // Another request wrote the order of this key between the look above and this write: the
        // ERP refused this one inside its write, and the order it holds is the answer. Until a read
        // finds it, that order may be this customer's: a read that fails leaves it in doubt. One that
        // finds none of his tells that the key is another customer's order, and nothing was written.
        if (written == ErpDuplicateRecord) {
            inDoubt = true;
            if (Variant number = earlier(); !number.isEmpty()) return number;
            inDoubt = false;
        }
        // Set only now because the look for an earlier order reads through readRecord, which
        // overwrites lastRet_ with its own code.
        lastRet_ = written;
        if (lastRet_ != 0) parent_->failCall(lastRet_, 0, "order cannot be add");
        return result;
    } catch (...) {
        const std::string text = modules::CMLibrary::currentErrorText();
        // A write whose answer did not come is in doubt; nothing was written when the ERP gave no answer
        // to a call before it (no connector in time for a read): the page may say that it was busy.
        setErrorInfo({inDoubt ? XACT_E_INDOUBT : unansweredNow() ? ERP_E_NOANSWER : E_FAIL, "ISCNav20.CMAddOrder", text});
        // The check is needed because a missing parent is itself one of the failures that end
        // here.
        if (parent_) parent_->WriteLog("CMAddOrder", "AddOrder", 3, text);
    }
    return {};
}

}  // namespace quellon::modules::shop
