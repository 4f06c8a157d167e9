#pragma once
// Exact decimal numbers: a 64-bit count of units of 10^-8. The store never keeps
// a decimal as a binary floating-point number; amounts, rates and quantities stay
// exact from the data file to the C caller and back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellon::erp {

class Decimal {
public:
    static constexpr int kScaleDigits = 8;
    static constexpr int64_t kScale = 100000000;

    constexpr Decimal() = default;
    static constexpr Decimal fromUnits(int64_t units) { Decimal d; d.units_ = units; return d; }
    static Decimal fromInt(int64_t whole);  // throws ErpError(Overflow) out of range

    int64_t units() const { return units_; }
    bool isZero() const { return units_ == 0; }

    // Reads an optional sign, digits with group separators anywhere in the whole part,
    // and a fraction after the decimal separator. Digits beyond 8 decimals are rounded
    // half away from zero. nullopt for anything else or out of range.
    static std::optional<Decimal> parse(std::string_view text, char decimalSeparator, char groupSeparator);
    // The canonical form: '.' separator, no group separators, no trailing zeros.
    static std::optional<Decimal> parseCanonical(std::string_view text) { return parse(text, '.', '\0'); }

    // Digits grouped by three when groupSeparator is not '\0'; at least minDecimals
    // and at most as many decimals as the value needs.
    std::string format(char decimalSeparator, char groupSeparator, int minDecimals = 0) const;
    std::string canonical() const { return format('.', '\0'); }

    double toDouble() const;  // correctly rounded

    friend bool operator==(Decimal a, Decimal b) { return a.units_ == b.units_; }
    friend auto operator<=>(Decimal a, Decimal b) { return a.units_ <=> b.units_; }

private:
    int64_t units_ = 0;
};

}  // namespace quellon::erp
