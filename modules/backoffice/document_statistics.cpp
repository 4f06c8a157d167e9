/*
 * Answers a statistics command with a single row holding one value per requested calc figure, in
 * the order asked. runStatistics collects the names and the document number, CalcStatistics reads
 * the records the requested page needs, and CalcDocumentTotals or CalcPartnerTotals turns them
 * into values. On commands with a header, the first figure names the page and so decides what is
 * read. The document's date, currency and factor pass through the module's documentContext, which
 * must be filled before totals that convert currency are calculated. Failures inside travel as
 * exceptions or as nullopt, and runStatistics turns both into the command's error.
 */
#include "modules/backoffice/document_statistics.h"

#include <algorithm>
#include <cmath>

#include "modules/support/value_text.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// The position of the first element equal to the text, case included; -1 when none is.
int32_t FindIndex(const std::vector<std::string>& list, const std::string& value) {
    auto at = std::find(list.begin(), list.end(), value);
    return at == list.end() ? -1 : static_cast<int32_t>(at - list.begin());
}

// A figure of the lines: what each line adds to it.
enum class Figure { None, InvDiscount, Total, TotalInclVAT, Cost, Quantity, Parcels, NetWeight, GrossWeight, Volume, Zero };

// Matches without regard to case and hides the cost and profit figures when the source has no unit
// cost. Names not listed here, such as the page name, "amount" and "VAT", give None; the latter
// two are worked out after the lines are summed.
Figure figureOf(const std::string& name, bool unitCost) {
    struct Named {
        const char* name;
        Figure figure;
        bool needsCost;
    };
    static const Named figures[] = {
        {"invDiscountAmount", Figure::InvDiscount, false}, {"total", Figure::Total, false},
        {"totalInclVAT", Figure::TotalInclVAT, false},     {"costLCY", Figure::Cost, true},
        {"quantity", Figure::Quantity, false},             {"parcels", Figure::Parcels, false},
        {"netWeight", Figure::NetWeight, false},           {"grossWeight", Figure::GrossWeight, false},
        {"volume", Figure::Volume, false},                 {"amountLCY", Figure::Zero, false},
        {"profitLCY", Figure::Zero, true},                 {"profitPerc", Figure::Zero, true},
    };
    for (const Named& f : figures)
        if ((unitCost || !f.needsCost) && text::iequals(name, f.name)) return f.figure;
    return Figure::None;
}

// Thrown when a line column or a figure that another one builds on is absent. CalcDocumentTotals
// catches only this type and returns nullopt, so connector errors pass through to runStatistics.
struct MissingColumn {};

Variant filterRow(int16_t field, std::string text) { return makeArray({field, std::move(text)}); }

Variant fieldList(const std::vector<int16_t>& fields) {
    std::vector<Variant> v(fields.begin(), fields.end());
    return makeArray(std::move(v));
}

// Names the line columns in the order CalcStatistics requests their fields: 5, 15, the page's
// quantity field, 23, 29, 30, 34, 35, 36, 37, 69. Changing one list without the other would
// silently sum the wrong fields.
const char* const LineNames[] = {"Type",      "Quantity",       "LineQuantity", "UnitCostLCY",
                                 "Amount",    "AmountInclVAT",  "GrossWeight",  "NetWeight",
                                 "UnitsPerParcel", "Volume",    "Inv. Discount Amount"};

}  // namespace

// Sums the lines once for all figures, then derives the figures that combine others. `names`
// labels the columns of `lines`, and the result runs parallel to `figures`. A figure that is
// neither summed nor derived stays empty; nullopt means a needed column or figure is absent.
std::optional<std::vector<Variant>> CalcDocumentTotals(CMLibrary& lib, const DocumentContext& context, bool unitCost,
                                                       const std::vector<std::string>& figures,
                                                       const std::vector<std::string>& names, const Variant& lines) {
    std::vector<Variant> out(figures.size());
    if (lines.isEmpty()) {
        // Starts at 1 because the first figure is the page name, whose cell stays empty; a
        // document without lines has 0 everywhere else.
        for (size_t k = 1; k < out.size(); ++k) out[k] = 0.0;
        return out;
    }
    try {
        std::vector<Figure> kinds;
        for (const std::string& f : figures) kinds.push_back(figureOf(f, unitCost));
        const SafeArray& rows = lines.array();
        // Looked up at the moment of use, so a column may be absent from `names` as long as no
        // requested figure needs it.
        auto column = [&](const char* name) {
            const int32_t at = FindIndex(names, name);
            if (at < 0) throw MissingColumn();
            return at;
        };
        std::vector<double> sums(figures.size());
        std::vector<bool> touched(figures.size());
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
            auto value = [&](const char* name) { return numberOf(rows.at(r, rows.lbound(2) + column(name))); };
            const double quantity = value("Quantity"), lineQuantity = value("LineQuantity");
            // Scales a whole line's amounts to the part this page counts: with Quantity 10,
            // LineQuantity 4 and Amount 200 the share is 0.4 and the line adds 80 to the total. A
            // line with quantity 0 adds no amounts.
            const double share = quantity != 0 ? lineQuantity / quantity : 0;
            // Units per parcel as a whole number, halves to the even one.
            const double perParcel = std::nearbyint(value("UnitsPerParcel"));
            for (size_t k = 0; k < kinds.size(); ++k) {
                double add = 0;
                switch (kinds[k]) {
                // Goes on to the next figure without marking this one as touched, so its cell
                // stays empty instead of becoming 0.
                case Figure::None: continue;
                case Figure::InvDiscount: add = share * value("Inv. Discount Amount"); break;
                case Figure::Total: add = share * value("Amount"); break;
                case Figure::TotalInclVAT: add = share * value("AmountInclVAT"); break;
                case Figure::Cost: add = lineQuantity * value("UnitCostLCY"); break;
                case Figure::Quantity: add = lineQuantity; break;
                // A parcel size that rounds to 0, such as 0.4, adds nothing instead of dividing by
                // zero.
                case Figure::Parcels: add = perParcel != 0 ? lineQuantity / perParcel : 0; break;
                case Figure::NetWeight: add = lineQuantity * value("NetWeight"); break;
                case Figure::GrossWeight: add = lineQuantity * value("GrossWeight"); break;
                case Figure::Volume: add = lineQuantity * value("Volume"); break;
                // Adds nothing but still marks the figure as touched, so it reads 0 unless a
                // derivation below replaces it.
                case Figure::Zero: break;
                }
                sums[k] += add;
                touched[k] = true;
            }
        }
        for (size_t k = 0; k < out.size(); ++k)
            if (touched[k]) out[k] = sums[k];
        // The figures made of others find those by their exact names.
        auto sum = [&](const char* name) {
            const int32_t at = FindIndex(figures, name);
            if (at < 0) throw MissingColumn();
            return numberOf(out[at]);
        };
        // With a total of 80, an invoice discount of 5 and a total including VAT of 96.8, amount
        // is 85 and VAT is 16.8.
        if (int32_t at = FindIndex(figures, "amount"); at >= 0) out[at] = sum("total") + sum("invDiscountAmount");
        if (int32_t at = FindIndex(figures, "VAT"); at >= 0) out[at] = sum("totalInclVAT") - sum("total");
        const int32_t lcy = FindIndex(figures, "amountLCY");
        if (lcy >= 0) {
            std::optional<double> converted =
                lib.ConvertedFCYToLCY(context.DocDate, context.CurrencyCode, sum("total"), context.CurrencyFactor);
            // Without an exchange rate the amount in local currency is unknown,
            // and so are the profit and its share: no figure rather than a loss.
            if (!converted) {
                // A rate the ERP gave no answer about is no rate missing.
                if (unanswered(lib.lastReturnCode())) throw AutomationError(ERP_E_NOANSWER, "The exchange rate could not be read");
                // Kind Zero covers exactly amountLCY, profitLCY and profitPerc; the sums that need
                // no rate are kept.
                for (size_t k = 0; k < kinds.size(); ++k)
                    if (kinds[k] == Figure::Zero) out[k] = Variant();
                return out;
            }
            out[lcy] = *converted;
        }
        const int32_t cost = FindIndex(figures, "costLCY"), profit = FindIndex(figures, "profitLCY");
        // Profit needs both amountLCY and costLCY among the requested figures, otherwise it keeps
        // its 0. This has to follow the conversion, which puts the real amount in place.
        if (unitCost && profit >= 0 && lcy >= 0 && cost >= 0) {
            // An amount of 200 against a cost of 150 gives a profit of 50 and a share of 25
            // percent.
            const double amountLCY = numberOf(out[lcy]), profitLCY = amountLCY - numberOf(out[cost]);
            out[profit] = profitLCY;
            // Without an amount in local currency there is no share of profit to give.
            if (int32_t perc = FindIndex(figures, "profitPerc"); perc >= 0)
                out[perc] = amountLCY != 0 ? profitLCY / amountLCY * 100 : 0.0;
        }
    } catch (const MissingColumn&) {
        return std::nullopt;
    }
    return out;
}

// Copies values from the first partner record without calculating. A figure's position in
// partnerFigures is also its column in the record, so that list must run parallel to the
// partnerFields the record was read with. Figures without a match stay empty.
std::optional<std::vector<Variant>> CalcPartnerTotals(const StatisticsSource& source,
                                                      const std::vector<std::string>& figures, const Variant& rows) {
    // Also catches a partner that was not found, as the read then gives no matrix.
    if (!rows.isArray() || rows.array().dims() != 2) return std::nullopt;
    const SafeArray& r = rows.array();
    std::vector<Variant> out(figures.size());
    for (size_t k = 0; k < figures.size(); ++k)
        for (size_t f = 0; f < source.partnerFigures.size(); ++f)
            if (text::iequals(figures[k], source.partnerFigures[f]))
                out[k] = r.at(r.lbound(1), r.lbound(2) + static_cast<int32_t>(f));
    return out;
}

namespace {

// Thrown when the partner page finds no header; runStatistics catches it along with everything
// else and reports the source's failure text.
struct Failed {};

std::optional<std::vector<Variant>> CalcStatistics(ModuleFrame& m, const StatisticsSource& s, const std::string& number,
                                                   const std::vector<std::string>& figures) {
    CMLibrary& lib = m.lib();
    // The cast is unchecked, so a command with a statistics source may only belong to a
    // DocumentModule.
    DocumentContext& context = static_cast<DocumentModule&>(m).documentContext;
    std::vector<Variant> rows;
    if (!s.type.empty()) rows.push_back(filterRow(1, s.type));
    rows.push_back(filterRow(3, number));
    const Variant filters = makeArray(std::move(rows));
    if (s.header == 0) {
        // Without a header table there is no page to choose. Field 15 is read twice, as Quantity
        // and as LineQuantity, so each line counts in full. Amounts and unit cost are not read, so
        // a figure needing them gives nullopt as soon as there are lines.
        Variant lines = m.readSet(s.line, filters, fieldList({5, 15, 15, 34, 35, 36, 37}), lib.GetKey(s.lineKey));
        return CalcDocumentTotals(lib, context, s.unitCost, figures,
                              {"Type", "Quantity", "LineQuantity", "GrossWeight", "NetWeight", "UnitsPerParcel", "Volume"},
                              lines);
    }
    // Compared with case, unlike the figure names. Needs at least one figure.
    const std::string& page = figures.front();
    // The line field that counts as the page's quantity; 0 remains only for the partner page,
    // while an unknown page returns a row of empty values.
    int16_t lineQuantity = 0;
    if (page == "page_general") lineQuantity = 15;
    else if (s.orderPages && page == "page_invoicing") lineQuantity = 17;
    else if (s.orderPages && page == "page_shipping") lineQuantity = 18;
    else if (page != s.partnerPage) return std::vector<Variant>(figures.size());

    if (lineQuantity == 0) {
        Variant headers = m.readSet(s.header, filters, fieldList({4}), lib.GetKey(s.headerKey));
        // A missing header is an error here, whereas the line pages below answer it with empty
        // values.
        if (headers.isEmpty()) throw Failed();
        const SafeArray& h = headers.array();
        const Variant partner = textOf(h.at(h.lbound(1), h.lbound(2)));
        if (partner.text().empty()) {
            // No partner: nothing owed and no limit, for every figure asked.
            std::vector<Variant> zeros(figures.size(), Variant(int16_t(0)));
            // The first cell belongs to the page name, not to a figure.
            zeros.front() = Variant();
            return zeros;
        }
        Variant found = m.readSet(s.partnerTable, makeArray({filterRow(1, lib.AsFilter(partner))}),
                                  fieldList(s.partnerFields), lib.GetKey(s.partnerKey));
        return CalcPartnerTotals(s, figures, found);
    }

    Variant header = m.readRecord(s.header, filters, fieldList({s.dateField, 32, 33}), Variant());
    if (header.isEmpty()) return std::vector<Variant>(figures.size());
    const SafeArray& h = header.array();
    // CalcDocumentTotals takes these three for the exchange rate, so they are set before it is
    // called.
    context.DocDate = h.at(h.lbound(1));
    context.CurrencyCode = textOf(h.at(h.lbound(1) + 1));
    context.CurrencyFactor = numberOf(h.at(h.lbound(1) + 2));
    std::vector<int16_t> columns = {5, 15, lineQuantity};
    std::vector<std::string> names;
    for (const char* n : LineNames) {
        if (!s.unitCost && std::string(n) == "UnitCostLCY") continue;
        names.push_back(n);
    }
    // Goes in fourth, right after the page's quantity, where LineNames has UnitCostLCY. Without
    // unit cost both the field and its name are left out, which keeps the two lists aligned.
    if (s.unitCost) columns.push_back(23);
    columns.insert(columns.end(), {29, 30, 34, 35, 36, 37, 69});
    Variant lines = m.readSet(s.line, filters, fieldList(columns), lib.GetKey(s.lineKey));
    return CalcDocumentTotals(lib, context, s.unitCost, figures, names, lines);
}

}  // namespace

// Entry point of the statistics commands; returns a matrix of one row, with a column for each calc
// figure. A read that breaks off fails with the source's own text, while a calculation that
// returns nullopt fails as a type mismatch.
Variant runStatistics(ModuleFrame& m, CommandCall& call) {
    const StatisticsSource& s = *static_cast<const StatisticsSource*>(call.def->context.get());
    CMLibrary& lib = m.lib();
    m.checkPage(call);
    call.calc = lib.FindFields(call.fields, "calc.");
    if (call.calc.isEmpty()) fail("No field 'calc.' selected");
    std::vector<std::string> figures;
    for (const Variant& name : call.calc.array().elements()) figures.push_back(textOf(name));
    // The document number is one value: a pattern or a list selects no document.
    const std::string number = lib.AsFilter(ModuleFrame::param(call, "KeySet"));
    std::optional<std::vector<Variant>> values;
    // Catches everything, so that no inner exception reaches the caller with its own text; what
    // remains of the cause is the connector code kept below.
    try {
        values = CalcStatistics(m, s, number, figures);
    } catch (...) {
        // A read the ERP gave no answer to stays the reason: the totals are not known, not wrong.
        m.keepConnectorCode(unansweredNow() || unanswered(m.lastConnectorCode()) ? NoAnswer : 1);
        fail(s.failure);
    }
    // Reset before the check for missing values, so a type mismatch is reported with code 0: the
    // reads themselves went through.
    m.keepConnectorCode(0);
    if (!values) fail("Type mismatch");
    // Both dimensions count from 0, so the last column is the number of figures less one.
    SafeArray row = SafeArray::matrix(0, 0, 0, static_cast<int32_t>(figures.size()) - 1);
    for (size_t c = 0; c < figures.size(); ++c) row.at(0, static_cast<int32_t>(c)) = std::move((*values)[c]);
    return Variant(std::move(row));
}

}  // namespace quellon::modules
