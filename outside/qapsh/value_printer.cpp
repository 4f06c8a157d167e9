/*
 * Turns a Variant into text: the name of its kind, then its value. printValue starts an empty
 * string and passes it down by reference, so the helpers append in place. appendValue chooses by
 * type; for an array it goes through appendArray and appendList, which calls appendValue again for
 * each element, and that is how nested arrays print.
 */
#include "outside/qapsh/value_printer.h"

#include <charconv>
#include <cstdio>

#include "platform/automation/convert.h"

namespace quellon::qapsh {
namespace {

// Shortest text that reads back to the same number, whatever the system locale.
template <class F>
std::string shortest(F v) {
    char buf[64];
    // F stays float for R4 values, so 0.1f gives 0.1; widened to double first, it would give
    // 0.10000000149011612.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative, so a direct comparison
        // would find them below 0x20 and escape them.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", u);
                out += buf;
            } else {
                out += c;  // UTF-8 sequences stay readable
            }
        }
    }
    out += '"';
}

// Declared ahead because appendList and appendValue call each other.
void appendValue(std::string& out, const Variant& in);

void appendList(std::string& out, const Variant* first, size_t count) {
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        appendValue(out, first[i]);
    }
    out += ']';
}

void appendArray(std::string& out, const SafeArray& a) {
    out += "Array(";
    for (int d = 1; d <= a.dims(); ++d) {
        if (d > 1) out += ", ";
        out += std::to_string(a.lbound(d)) + " to " + std::to_string(a.ubound(d));
    }
    out += ") ";
    const Variant* data = a.elements().data();
    // Only two dimensions are grouped by row; with three or more, the elements follow in one flat
    // list after the bounds.
    if (a.dims() != 2) {
        appendList(out, data, a.size());
        return;
    }
    auto rows = static_cast<size_t>(a.bounds()[0].count);
    auto cols = static_cast<size_t>(a.bounds()[1].count);
    out += '[';
    for (size_t r = 0; r < rows; ++r) {
        if (r) out += ", ";
        // Rows lie one after another: with 2 columns, row 1 starts at element 2. Without columns
        // each row still prints as [], so two rows give [[], []].
        appendList(out, data + r * cols, cols);
    }
    out += ']';
}

void appendValue(std::string& out, const Variant& in) {
    // References are followed first, so the text shows the value behind them and not that there
    // was a reference.
    const Variant& v = in.deref();
    switch (v.type()) {
    case VarType::Empty: out += "Empty"; break;
    case VarType::Null: out += "Null"; break;
    case VarType::I2: out += "I2 " + std::to_string(v.i2()); break;
    case VarType::I4: out += "I4 " + std::to_string(v.i4()); break;
    case VarType::R4: out += "R4 " + shortest(v.r4()); break;
    case VarType::R8: out += "R8 " + shortest(v.r8()); break;
    case VarType::Currency: out += "CY " + formatCurrency(v.currency(), text::Locale{}); break;
    case VarType::Date: {
        text::DateParts p = partsFromDate(v.date());
        char buf[48];
        std::snprintf(buf, sizeof buf, "Date %04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second);
        out += buf;
        break;
    }
    case VarType::Bool: out += v.boolean() ? "Bool True" : "Bool False"; break;
    case VarType::Text:
        out += "Text ";
        appendQuoted(out, v.text());
        break;
    case VarType::Error: out += "Error " + hresultText(v.errorCode()); break;
    case VarType::Object:
        // An object value may hold a null pointer, so it is tested before typeName() is called.
        if (v.object()) out += "Object " + v.object()->typeName();
        else out += "Nothing";
        break;
    case VarType::Bytes: {
        out += "Bytes [";
        const Bytes& b = v.bytes();
        for (size_t i = 0; i < b.size(); ++i) {
            // Room for exactly a space, two hex digits and the closing zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
            out += buf;
        }
        out += ']';
        break;
    }
    case VarType::Array: appendArray(out, v.array()); break;
    case VarType::ByRef: out += "ByRef"; break;  // deref() never leaves one
    }
}

}  // namespace

std::string printValue(const Variant& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

}  // namespace quellon::qapsh
