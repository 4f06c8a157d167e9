/*
 * Converts field values between the ERP's raw record bytes and the Variants that callers exchange.
 * Reading goes from readField, which asks the API for type, data and size, to fieldToVariant;
 * writing goes from assignValue, which sizes a buffer to the field, through variantToField and
 * only then to the API's assignField. Both conversions switch on the field type and report trouble
 * through the connector log and their return value. They keep no state between calls, so the
 * caller supplies the API, table and record each time.
 */
#include "erp/connector/value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "erp/connector/messages.h"
#include "erp/connector/oem.h"
#include "platform/automation/convert.h"
#include "platform/text/locale.h"

namespace quellon::cfgate {

namespace {

const std::string readSource = "CCFGateway::FieldToVariant";
const std::string writeSource = "CCFGateway::VariantToField";

// OLE dates of 0100-01-01 and 9999-12-31, the range a date value can name.
constexpr double firstDate = -657434.0;
// Used as an exclusive bound: the last day itself is 2958465, so any time of day on it still
// passes.
constexpr double lastDate = 2958466.0;

// Copying the bytes works at any alignment. The data must not be null and must hold at least
// sizeof(T) bytes; callers test for null first.
template <class T>
T load(const void* data) {
    T v{};
    std::memcpy(&v, data, sizeof v);
    return v;
}

// A buffer too small for the value is left untouched and gives false; in a larger one the bytes
// after the value stay as they were.
template <class T>
bool store(std::vector<uint8_t>& buffer, T v) {
    if (buffer.size() < sizeof v) return false;
    std::memcpy(buffer.data(), &v, sizeof v);
    return true;
}

bool isIntegerKind(VarType t) { return t == VarType::I2 || t == VarType::I4; }

// Texts of plain values only: calling into an object for its default value
// in the middle of a write is not something a field assignment should do.
std::optional<std::string> plainText(const Variant& v) {
    switch (v.type()) {
        case VarType::Empty:
        case VarType::I2:
        case VarType::I4:
        case VarType::R4:
        case VarType::R8:
        case VarType::Currency:
        case VarType::Date:
        case VarType::Bool:
        case VarType::Text:
            try {
                // A failed conversion becomes an absent text, so the write ends as a logged
                // refusal and not as an exception.
                return v.toText();
            } catch (const AutomationError&) {
                return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

// Returns false so that a check can log and fail in one expression, as in "store(...) ||
// refuse(...)", where it runs only if the store failed.
bool refuse(const ConnectorLog& log, int messageId) {
    log.write(LogError, writeSource, formatMessage(messageId));
    return false;
}

}  // namespace

// Fixed notation with six decimals: 7500.5 with a comma as separator gives "7500,500000". The
// buffer holds even the largest double, which has 309 digits before the point.
std::string decimalText(double value, char decimalSeparator) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    std::string text(buf, ec == std::errc() ? end : buf);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

// No value (nullopt) means that the field could not be read, while an empty Variant is a valid
// answer, given for a blank date or time and for an unsupported type.
std::optional<Variant> fieldToVariant(CFrontApi& api, const ConnectorLog& log, uint16_t type, const void* data,
                                      int32_t dataSize) {
    switch (type) {
        case TypeText: {
            if (!data) return Variant(std::string());
            const char* text = static_cast<const char*>(data);
            // The length stops at the first zero byte or at dataSize, so a text that fills its
            // field without a terminator is not read past its end.
            return Variant(fromOem(std::string_view(text, strnlen(text, static_cast<size_t>(std::max(dataSize, 0))))));
        }
        case TypeCode:
            return Variant(fromOem(api.formatField(data, dataSize)));
        case TypeDate: {
            int32_t v = data ? load<int32_t>(data) : 0;
            if (v == 0) return Variant();
            int32_t y = 0, m = 0, d = 0;
            api.splitDate(v, y, m, d);
            auto date = dateFromParts(text::DateParts{y, m, d});
            if (!date) {
                log.write(LogError, readSource, formatMessage(MsgExpectedDate));
                return std::nullopt;
            }
            return Variant(*date);
        }
        case TypeTime: {
            int32_t v = data ? load<int32_t>(data) : 0;
            if (v == 0) return Variant();
            int32_t h = 0, m = 0, s = 0;
            api.splitTime(v, h, m, s);
            // A time is a fraction of day zero: 13:45:10 is 49510 seconds, and 49510 / 86400 is
            // about 0.57303.
            return Variant(Date{(h * 3600.0 + m * 60.0 + s) / 86400.0});
        }
        case TypeDecimal:
            return Variant(api.decimalToDouble(data));
        case TypeBlob:
        case TypeBinary: {
            // Null data with size zero passes this check and gives an empty byte array.
            if (dataSize < 0 || (!data && dataSize > 0)) {
                log.write(LogError, readSource, "cannot get BLOB field");
                return std::nullopt;
            }
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            return Variant(Bytes(bytes, bytes + dataSize));
        }
        case TypeBoolean:
            return Variant(data && load<int16_t>(data) != 0);
        case TypeOption:
            return Variant(data ? load<int16_t>(data) : int16_t{0});
        case TypeInteger:
        case TypeBigInteger:
            return Variant(data ? load<int32_t>(data) : int32_t{0});
        default:
            log.write(LogError, readSource, formatMessage(MsgUnsupportedType));
            return Variant();
    }
}

// Fills the buffer with the field's raw form, or logs and returns false. Types are matched
// strictly: a number given as text is refused for a decimal field, and a double for an integer
// field even when it is whole.
bool variantToField(CFrontApi& api, const ConnectorLog& log, const Variant& in, std::vector<uint8_t>& buffer,
                    uint16_t type) {
    const Variant& value = in.deref();
    // Cleared first, so that bytes beyond a short text or number are zero.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    switch (type) {
        case TypeText:
        case TypeCode: {
            auto utf8 = plainText(value);
            auto oem = utf8 ? toOemExact(*utf8) : std::nullopt;
            // The terminating zero must fit too.
            if (!oem || oem->size() + 1 > buffer.size() || oem->find('\0') != std::string::npos)
                return refuse(log, MsgExpectedString);
            // A text is copied with its terminator, at most 20 bytes plus the zero in a 21-byte
            // field; a code is handed to the API, which fills the buffer itself.
            if (type == TypeText)
                std::memcpy(buffer.data(), oem->c_str(), oem->size() + 1);
            else
                api.evaluateText(buffer.data(), static_cast<int32_t>(buffer.size()), *oem);
            return true;
        }
        case TypeDate:
        case TypeTime: {
            bool date = type == TypeDate;
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too.
            if (value.type() != VarType::Date || !(value.date().value >= firstDate && value.date().value < lastDate))
                return refuse(log, date ? MsgExpectedDate : MsgExpectedTime);
            text::DateParts p = partsFromDate(value.date());
            // Only one half of the value is used: a date field drops the time of day, a time field
            // drops the day.
            int32_t v = date ? api.makeDate(p.year, p.month, p.day) : api.makeTime(p.hour, p.minute, p.second);
            return store(buffer, v) || refuse(log, date ? MsgExpectedDate : MsgExpectedTime);
        }
        case TypeDecimal: {
            double d = 0;
            switch (value.type()) {
                case VarType::I2:
                case VarType::I4:
                case VarType::R4:
                case VarType::R8:
                case VarType::Currency:
                    d = value.toR8();
                    break;
                default:
                    return refuse(log, MsgExpectedDecimal);
            }
            // The size is checked here because textToDecimal receives only a pointer, without a
            // length.
            if (!std::isfinite(d) || buffer.size() < 12) return refuse(log, MsgExpectedDecimal);
            // The number travels as text, written with the system locale's decimal separator.
            api.textToDecimal(buffer.data(), decimalText(d, text::systemLocale().decimalSeparator));
            return true;
        }
        case TypeBlob:
        case TypeBinary:
            log.write(LogError, writeSource, "setting of BLOB field is not supported");
            return false;
        case TypeBoolean:
            if (value.type() != VarType::Bool) return refuse(log, MsgExpectedBoolean);
            return store(buffer, static_cast<int16_t>(value.boolean() ? 1 : 0)) || refuse(log, MsgExpectedBoolean);
        case TypeOption: {
            if (!isIntegerKind(value.type())) return refuse(log, MsgExpectedInteger);
            int32_t v = value.toI4();
            // Checked before narrowing to 16 bits: 40000 would otherwise be stored as -25536.
            if (v < INT16_MIN || v > INT16_MAX) return refuse(log, MsgExpectedInteger);
            return store(buffer, static_cast<int16_t>(v)) || refuse(log, MsgExpectedInteger);
        }
        case TypeInteger:
        case TypeBigInteger:
            if (!isIntegerKind(value.type())) return refuse(log, MsgExpectedInteger);
            return store(buffer, value.toI4()) || refuse(log, MsgExpectedInteger);
        default:
            return refuse(log, MsgUnsupportedType);
    }
}

std::optional<Variant> readField(CFrontApi& api, const ConnectorLog& log, HTABLE t, HREC r, int32_t field) {
    uint16_t type = api.fieldType(t, field);
    void* data = api.fieldData(t, r, field);
    // Needs the data pointer, so it has to follow fieldData.
    int32_t size = api.fieldDataSize(t, field, data);
    return fieldToVariant(api, log, type, data, size);
}

bool assignValue(CFrontApi& api, const ConnectorLog& log, HTABLE t, HREC r, int32_t field, const Variant& value) {
    uint16_t type = api.fieldType(t, field);
    int16_t size = api.fieldSize(t, field);
    // A negative size becomes an empty buffer, which variantToField refuses for every type.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int16_t>(size, 0)));
    // Returning here keeps the record's field unchanged when the value is refused.
    if (!variantToField(api, log, value, buffer, type)) return false;
    api.assignField(t, r, field, type, buffer.data(), size);
    return true;
}

}  // namespace quellon::cfgate
