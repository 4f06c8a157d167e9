#include "decimal.h"

#include <charconv>
#include <limits>

#include "errors.h"

namespace quellon::erp {

Decimal Decimal::fromInt(int64_t whole) {
    // Dividing the limits avoids an overflow in the test itself; whole numbers from -92233720368
    // to 92233720368 pass.
    if (whole > std::numeric_limits<int64_t>::max() / kScale || whole < std::numeric_limits<int64_t>::min() / kScale)
        throw ErpError(ErrorCode::Overflow, "The decimal value is outside the permitted range.");
    return fromUnits(whole * kScale);
}

// With ',' and '.' as separators, "-1.234,567891236" collects 123456789123 units, the ninth
// decimal 6 raises that to 123456789124, and the sign comes last.
std::optional<Decimal> Decimal::parse(std::string_view text, char decimalSeparator, char groupSeparator) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    text = text.substr(i, end - i);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    size_t pos = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        pos = 1;
    }
    // Accumulate in 128 bits so that overflow shows before it happens.
    __int128 units = 0;
    const __int128 limit = static_cast<__int128>(std::numeric_limits<int64_t>::max());
    int digits = 0, fractionDigits = 0;
    bool inFraction = false, roundUp = false, roundingDone = false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (!inFraction) {
                units = units * 10 + (c - '0');
                // Tested after each digit, so units stays small enough for the next product to fit
                // in 128 bits.
                if (units * kScale > limit) return std::nullopt;
            } else if (fractionDigits < kScaleDigits) {
                units = units * 10 + (c - '0');
                ++fractionDigits;
            } else if (!roundingDone) {
                // Only the ninth decimal decides; later digits are checked but have no effect.
                roundUp = c >= '5';
                roundingDone = true;
            }
        } else if (c == decimalSeparator && !inFraction) {
            inFraction = true;
        } else if (groupSeparator != '\0' && c == groupSeparator && !inFraction) {
            continue;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    if (!inFraction) fractionDigits = 0;
    // Fills up missing decimals: "1.5" has collected 15 and becomes 150000000.
    for (int k = fractionDigits; k < kScaleDigits; ++k) units *= 10;
    if (roundUp) ++units;
    // The fraction can still pass the limit: 92233720368.6 gets through the whole-part test and is
    // refused here.
    if (units > limit) return std::nullopt;
    int64_t value = static_cast<int64_t>(units);
    return fromUnits(negative ? -value : value);
}

std::string Decimal::format(char decimalSeparator, char groupSeparator, int minDecimals) const {
    // Widened first, because the smallest int64 has no positive counterpart in 64 bits.
    unsigned __int128 magnitude = units_ < 0 ? -static_cast<__int128>(units_) : units_;
    uint64_t whole = static_cast<uint64_t>(magnitude / kScale);
    uint64_t fraction = static_cast<uint64_t>(magnitude % kScale);
    std::string wholeText = std::to_string(whole);
    std::string out;
    if (units_ < 0) out += '-';
    for (size_t k = 0; k < wholeText.size(); ++k) {
        // A separator goes in where a multiple of three digits remains: 1234 gets one before the
        // 2.
        if (groupSeparator != '\0' && k > 0 && (wholeText.size() - k) % 3 == 0) out += groupSeparator;
        out += wholeText[k];
    }
    std::string fractionText = std::to_string(fraction);
    fractionText.insert(0, kScaleDigits - fractionText.size(), '0');
    // Drops trailing zeros down to minDecimals: 1234.5 with two decimals keeps "50".
    size_t keep = fractionText.size();
    while (keep > static_cast<size_t>(minDecimals) && fractionText[keep - 1] == '0') --keep;
    if (keep > 0) {
        out += decimalSeparator;
        out += fractionText.substr(0, keep);
    }
    return out;
}

double Decimal::toDouble() const {
    // Both operands are exact doubles below 2^53, and one IEEE division rounds correctly.
    if (units_ > -(int64_t(1) << 53) && units_ < (int64_t(1) << 53))
        return static_cast<double>(units_) / static_cast<double>(kScale);
    // from_chars ignores the process's numeric locale, which a caller may have changed.
    std::string text = format('.', '\0');
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace quellon::erp
