// Sales tax of a document line from the jurisdictions of its tax area:
// forwards from the tax base, and backwards from an amount that includes the
// tax through a piecewise-linear model of the forward rules. Sales and
// purchase lines pass the same fields, so neither reads a record array.
#include <array>
#include <cmath>

#include "modules/support/calendar.h"
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {

struct Detail {
    double maximum = 0, below = 0, above = 0;
    bool taxOnTax = false;
};

// Within segment j the amount including tax is (1 + rate) × |X| + fixed for
// the scaled base amount X up to the segment's upper bound (0: no bound).
struct Segment {
    double upper = 0, fixed = 0, rate = 0;
};

class Segments {
public:
    size_t count() const { return count_; }
    Segment& operator[](size_t j) { return s_[j - 1]; }

    void apply(size_t j, double p, bool taxOnTax) {
        Segment& s = (*this)[j];
        if (taxOnTax) {
            s.rate = (1 + s.rate) * p + s.rate;
            s.fixed = (1 + p) * s.fixed;
        } else {
            s.rate = p + s.rate;
        }
    }
    // Segment j is split in two at its old place; the copy moves up by one.
    void split(size_t j) {
        if (count_ == s_.size()) fail("A tax area needs more than 10 tax segments");
        ++count_;
        for (size_t k = count_; k > j; --k) (*this)[k] = (*this)[k - 1];
    }
    // The scaled base amount whose amount including tax is y.
    double invert(double y) {
        size_t j = 1;
        while (j < count_ && !(std::fabs(y) < (1 + (*this)[j].rate) * (*this)[j].upper + (*this)[j].fixed)) ++j;
        if (y == 0) return 0;
        const Segment& s = (*this)[j];
        return (std::fabs(y) / y) * (std::fabs(y) - s.fixed) / (1 + s.rate);
    }

private:
    std::array<Segment, 10> s_{};
    size_t count_ = 1;
};

double signOf(double v) { return divide(v, std::fabs(v)); }

// The part of a quantity tax that applies to quantity q under a detail.
double quantityTax(const Detail& d, double q) {
    if (d.maximum == 0 || std::fabs(q) <= d.maximum) return q * d.below;
    const double cap = d.maximum * signOf(q);
    return cap * d.below + (q - cap) * d.above;
}

// What both directions share: the condition, the scaling, the tax area lines
// read and walked from the last to the first with the order check, and the
// two details of each jurisdiction handed to the direction's own step.

struct TaxRun {
    Validate& v;
    std::string area, group;
    Variant date;
    double factor = 1;
    bool taxOnTax = false, orderError = false;

    // False when the area has no lines.
    template <class Apply>
    bool walk(Apply&& apply) {
        const Variant set = v.readSet(319, v.filters({{1, v.lib().AsFilter(area)}}), makeArray({2, 4}),
                                      v.lib().GetKey("Key319:1-4"));
        if (set.isEmpty()) return false;
        const SafeArray& a = set.array();
        const int32_t c0 = a.lbound(2);
        const std::string dateText = "<=" + dayText(date.isEmpty() ? today() : date.toDate());
        const Variant columns = makeArray({4, 5, 6, 8});
        long long lastOrder = std::llround(num(a.at(a.ubound(1), c0 + 1))) + 1;
        for (int32_t r = a.ubound(1); r >= a.lbound(1); --r) {
            const long long order = std::llround(num(a.at(r, c0 + 1)));
            if (order >= lastOrder) orderError = true;
            else lastOrder = order;
            const std::string jurisdiction = v.lib().AsFilter(a.at(r, c0));
            for (int type = 0; type <= 1; ++type) {
                const Variant found = v.readOwn(
                    322,
                    v.filters({{1, jurisdiction}, {2, v.blankOr(group)}, {3, std::to_string(type)}, {7, dateText}}),
                    columns, "+");
                if (found.isEmpty()) continue;
                const SafeArray& d = found.array();
                const int32_t b = d.lbound(1);
                Detail detail{num(d.at(b)), num(d.at(b + 1)), num(d.at(b + 2)), type == 0 && isTrue(d.at(b + 3))};
                if (detail.taxOnTax) taxOnTax = true;
                apply(type, detail);
            }
        }
        return true;
    }
    // The label both directions set when tax on tax meets a broken order.
    bool orderStop(const char* label) {
        if (!(taxOnTax && orderError)) return false;
        v.SetStopLabel(label);
        v.values[1] = v.lib().AsFilter(area);
        return true;
    }
};

bool taxApplies(const std::string& area, const std::string& group, bool liable, double amount, double quantity) {
    return !group.empty() && !area.empty() && liable && (amount != 0 || quantity != 0);
}

}  // namespace

double Validate::CalculateTax(const std::string& taxAreaCode, const std::string& taxGroupCode, bool taxLiable,
                              const Variant& taxDate, double amount, double quantity, double currencyFactor) {
    return amountRule("CalculateTax", [&]() -> double {
        if (!taxApplies(taxAreaCode, taxGroupCode, taxLiable, amount, quantity)) return 0;
        TaxRun run{*this, taxAreaCode, taxGroupCode, taxDate};
        run.factor = currencyFactor == 0 ? 1 : currencyFactor / 100;
        const double base = amount * run.factor;
        double tax = 0;
        const bool any = run.walk([&](int type, const Detail& d) {
            if (type == 1) {
                tax += quantityTax(d, quantity);
                return;
            }
            const double b = d.taxOnTax ? base + tax : base;
            if (d.maximum == 0 || std::fabs(b) <= d.maximum) {
                tax += b * d.below / 100;
            } else {
                const double cap = d.maximum * signOf(b);
                tax += (cap * d.below + (b - cap) * d.above) / 100;
            }
        });
        if (!any) return 0;
        tax = lib().RoundNumber(tax / run.factor, 0.01);
        if (run.orderStop("CalculateTax-A")) return 0;
        return tax;
    });
}

double Validate::ReverseCalculateTax(const std::string& taxAreaCode, const std::string& taxGroupCode, bool taxLiable,
                                     const Variant& taxDate, double amountInclTax, double quantity,
                                     double currencyFactor) {
    return amountRule("ReverseCalculateTax", [&]() -> double {
        if (!taxApplies(taxAreaCode, taxGroupCode, taxLiable, amountInclTax, quantity)) return amountInclTax;
        TaxRun run{*this, taxAreaCode, taxGroupCode, taxDate};
        run.factor = currencyFactor == 0 ? 1 : currencyFactor / 100;
        const double y = amountInclTax * run.factor;
        Segments seg;
        run.walk([&](int type, const Detail& d) {
            if (type == 1) {
                const double q = std::fabs(quantityTax(d, quantity));
                for (size_t j = 1; j <= seg.count(); ++j) seg[j].fixed += q;
                return;
            }
            const double below = d.below / 100, above = d.above / 100;
            if (d.maximum == 0) {
                for (size_t j = 1; j <= seg.count(); ++j) seg.apply(j, below, d.taxOnTax);
                return;
            }
            const double k = d.maximum * (d.below - d.above) / 100, m = d.maximum;
            const double xm = d.taxOnTax ? seg.invert(m) : m;
            bool done = false;
            for (size_t j = 1; j <= seg.count(); ++j) {
                const double u = seg[j].upper;
                if (0 < u && u < xm) {
                    seg.apply(j, below, d.taxOnTax);
                } else if (u == xm) {
                    seg.apply(j, below, d.taxOnTax);
                    done = true;
                } else if (u < xm && u != 0) {
                } else if (done) {
                    seg.apply(j, above, d.taxOnTax);
                    seg[j].fixed = k + seg[j].fixed;
                } else {
                    seg.split(j);
                    seg.apply(j, below, d.taxOnTax);
                    seg[j].upper = xm;
                    done = true;
                }
            }
        });
        if (run.orderStop("ReverseCalculateTax-A")) return 0;
        return lib().RoundNumber(seg.invert(y) / run.factor, 0.01);
    });
}

}  // namespace quellon::modules
