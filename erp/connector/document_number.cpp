/*
 * Works out the next document number as text and writes it back to the record that keeps the last
 * one used. Both take functions find that record, read its last number, raise it through
 * nextNumber, store it with assignNumber and modify the record, then return the number converted
 * from OEM text. The arithmetic runs on digit characters, so length is no limit and prefixes and
 * leading zeros survive. Neither function locks or commits: writeDocument starts the transaction
 * and locks the table first.
 */
#include "erp/connector/document_number.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "erp/connector/messages.h"
#include "erp/connector/oem.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/value_conversion.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"

namespace quellon::cfgate {

namespace {

// Fields of a number series line.
enum SeriesField : int32_t {
    SeriesCode = 1,
    StartingDate = 3,
    StartingNo = 4,
    EndingNo = 5,
    IncrementBy = 7,
    LastNoUsed = 8,
    Open = 9,
    LastDateUsed = 10
};

constexpr int32_t seriesTextBuffer = 5120;
constexpr int32_t recordTextBuffer = 512;

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Decimal digits plus a non-negative amount, any length.
std::string addDigits(const std::string& digits, uint64_t amount) {
    std::string out = digits;
    // Runs from the last digit; amount holds what is still to add, carry included. "199" plus 5
    // leaves 4 and carries 1, then 0 and carries 1, then 2, giving "204".
    for (size_t i = out.size(); i-- > 0 && amount > 0;) {
        uint64_t sum = static_cast<uint64_t>(out[i] - '0') + amount % 10;
        amount /= 10;
        if (sum >= 10) {
            sum -= 10;
            ++amount;
        }
        out[i] = static_cast<char>('0' + sum);
    }
    // What is left no longer fits the width and goes in front: "99" plus 1 becomes "00" with 1
    // left, hence "100".
    if (amount > 0) out.insert(0, std::to_string(amount));
    return out;
}

// Digits minus a positive amount; nullopt below zero.
std::optional<std::string> subtractDigits(const std::string& digits, uint64_t amount) {
    std::string out = digits;
    for (size_t i = out.size(); i-- > 0 && amount > 0;) {
        int64_t d = (out[i] - '0') - static_cast<int64_t>(amount % 10);
        amount /= 10;
        // A borrow is added to what is still to subtract, so "100" minus 1 becomes "099" and keeps
        // its width.
        if (d < 0) {
            d += 10;
            ++amount;
        }
        out[i] = static_cast<char>('0' + d);
    }
    // A remainder past the first digit means the result is negative, as for "5" minus 7.
    if (amount > 0) return std::nullopt;
    return out;
}

std::string fieldText(const Operation& op, const TableScope& t, int32_t field, int32_t bufferSize) {
    void* data = op.api.fieldData(t.table(), t.record(), field);
    return op.api.formatField(data, bufferSize);
}

// Writes a number given as text into its field, evaluated by C/FRONT.
void assignNumber(const Operation& op, const TableScope& t, int32_t field, const std::string& oemNumber) {
    uint16_t type = op.api.fieldType(t.table(), field);
    int16_t size = op.api.fieldSize(t.table(), field);
    // At least one byte, so that evaluateText gets a usable pointer even for a field size of zero.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int16_t>(size, 1)), 0);
    op.api.evaluateText(buffer.data(), static_cast<int32_t>(buffer.size()), oemNumber);
    op.api.assignField(t.table(), t.record(), field, type, buffer.data(), size);
}

// The value must already be in the field's own binary layout and cover its full size, because type
// and size are asked from the table and not from the caller.
void assignRaw(const Operation& op, const TableScope& t, int32_t field, const void* value) {
    op.api.assignField(t.table(), t.record(), field, op.api.fieldType(t.table(), field), value,
                       op.api.fieldSize(t.table(), field));
}

}  // namespace

std::string nextNumber(const std::string& last, int64_t increment) {
    size_t end = last.size();
    while (end > 0 && !isDigit(last[end - 1])) --end;
    if (end == 0) return "";
    // For "INV-0099/A" the run is "0099"; "INV-" and "/A" are put back around it, so an increment
    // of 1 gives "INV-0100/A".
    size_t start = end;
    while (start > 0 && isDigit(last[start - 1])) --start;
    std::string run = last.substr(start, end - start);
    std::string next;
    if (increment >= 0) {
        next = addDigits(run, static_cast<uint64_t>(increment));
    } else {
        // Adding 1 before the negation and again after it avoids negating INT64_MIN, which would
        // overflow; -5 becomes 4 and then 5.
        auto lower = subtractDigits(run, static_cast<uint64_t>(-(increment + 1)) + 1);
        if (!lower) return "";
        next = *lower;
    }
    return last.substr(0, start) + next + last.substr(end);
}

bool withinEndingNumber(const std::string& newNumber, const std::string& endingNumber) {
    if (endingNumber.empty()) return true;
    // Length is compared too because byte order alone would let "1000" pass an ending number of
    // "999".
    return endingNumber.size() >= newNumber.size() && !(endingNumber < newNumber);
}

std::string filterLiteral(const std::string& code) {
    std::string out = "'";
    for (char c : code) {
        // A quote inside the literal is doubled so that it does not end it: A'B becomes 'A''B'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::optional<std::pair<int32_t, int32_t>> parseNumberSource(const std::string& code) {
    auto number = [&](size_t& i) -> std::optional<int32_t> {
        size_t start = i;
        int64_t v = 0;
        while (i < code.size() && isDigit(code[i]) && i - start < 10) v = v * 10 + (code[i++] - '0');
        // Reading stops after ten digits, so v cannot overflow; an eleventh digit, or a value such
        // as 2147483648, is refused here.
        if (i == start || v > INT32_MAX || (i < code.size() && isDigit(code[i]))) return std::nullopt;
        return static_cast<int32_t>(v);
    };
    size_t i = 0;
    auto table = number(i);
    // Exactly one separator is taken: "309 4" gives 309 and 4, while a second blank makes the
    // field number fail.
    if (!table || i >= code.size() || (code[i] != ' ' && code[i] != '.' && code[i] != ',')) return std::nullopt;
    ++i;
    auto field = number(i);
    if (!field || i != code.size()) return std::nullopt;
    return std::pair{*table, *field};
}

std::optional<std::string> takeSeriesNumber(const Operation& op, const TableScope& lines,
                                            const std::string& seriesCode) {
    const std::string source = "CCFGateway::GetDocumentNumber";
    auto fail = [&](const std::string& text) {
        op.log.write(LogError, source, text);
        return std::nullopt;
    };
    text::DateParts today = partsFromDate(Date{os::nowAsDate()});
    int32_t todayValue = op.api.makeDate(today.year, today.month, today.day);
    std::string todayText = op.api.dateToText(todayValue);

    auto oemCode = toOemExact(seriesCode);
    if (!oemCode) return fail("cannot convert series code");
    // Sorted by starting date and filtered up to today, the last record found by "+" is the line
    // that started most recently. With lines starting in January and June, a call in March gets
    // the January one.
    op.api.setCurrentKey(lines.table(), {SeriesCode, StartingDate, StartingNo});
    op.api.setFilter(lines.table(), SeriesCode, filterLiteral(*oemCode));
    op.api.setFilter(lines.table(), StartingDate, ".." + todayText);
    if (!op.api.findRecord(lines.table(), lines.record(), "+")) return fail("no matching entries in table series");

    std::string starting = fieldText(op, lines, StartingNo, seriesTextBuffer);
    std::string ending = fieldText(op, lines, EndingNo, seriesTextBuffer);
    std::string lastUsed = fieldText(op, lines, LastNoUsed, seriesTextBuffer);
    auto increment = readField(op.api, op.log, lines.table(), lines.record(), IncrementBy);
    auto open = readField(op.api, op.log, lines.table(), lines.record(), Open);
    if (!increment || !open) return std::nullopt;

    // A line not used yet hands out its starting number as it stands, without the increment.
    std::string number = lastUsed.empty() ? starting : nextNumber(lastUsed, increment->toI4());
    // An empty number would be written as a document without a number and read as "none taken".
    if (!open->toBool() || number.empty() || !withinEndingNumber(number, ending)) {
        op.log.write(LogError, source, "You cannot assign new numbers from the number series");
        // Thrown rather than returned as nullopt, because writeDocument turns nullopt into the
        // general RetFailed and this code would be lost.
        throw ConnectorError(RetNoDocumentNumber);
    }
    // Taking the ending number closes the line, so the next call that finds it stops at the check
    // above.
    if (ending == number) {
        int16_t closed = 0;
        assignRaw(op, lines, Open, &closed);
    }
    assignNumber(op, lines, LastNoUsed, number);
    assignRaw(op, lines, LastDateUsed, &todayValue);
    // The assignments changed only the record in memory; this writes them to the table, within the
    // caller's transaction.
    op.api.modifyRecord(lines.table(), lines.record());
    return fromOem(number);
}

std::optional<std::string> takeRecordNumber(const Operation& op, const TableScope& t, int32_t field) {
    const std::string source = "CCFGateway::GetDocumentNumberForNF12";
    if (!op.api.findRecord(t.table(), t.record(), "-")) {
        op.log.write(LogError, source, formatMessage(MsgNoEntriesInTable, t.number()));
        return std::nullopt;
    }
    std::string last = fieldText(op, t, field, recordTextBuffer);
    if (last.empty()) {
        op.log.write(LogError, source, formatMessage(MsgNumberFieldEmpty, field, t.number()));
        return std::nullopt;
    }
    std::string number = nextNumber(last, 1);
    // Adding 1 cannot go below zero, so an empty result means that the stored text holds no digit.
    if (number.empty()) return std::nullopt;
    assignNumber(op, t, field, number);
    op.api.modifyRecord(t.table(), t.record());
    return fromOem(number);
}

}  // namespace quellon::cfgate
