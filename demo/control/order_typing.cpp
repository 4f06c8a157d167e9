#include "demo/control/order_typing.h"

#include <algorithm>

#include "components/basic/comp_helpers.h"
#include "demo/control/record_merge.h"
#include "demo/control/typed_text.h"
#include "platform/text/casefold.h"

using demorecord::valueOf;
using quellon::SafeArray;
using quellon::Variant;

void OrderTyping::eachChanged(const Variant& posted, const std::string& prefix, const std::string& view,
                              const Digest& digest, const Changed& changed) {
    const size_t width = digest({}, {}).size();  // every digest is as long
    const int32_t last = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
    size_t at = 0;
    // The view holds a digest per box of the page, in the order of the boxes, the key fields' too.
    auto box = [&](const FormField& f, int32_t row, bool keyField) {
        const std::string key = row ? "l" + std::to_string(row) + ".f" + std::to_string(f.no) : "h" + std::to_string(f.no);
        const std::string showed = at < view.size() ? view.substr(at, width) : std::string();
        at += width;
        const Variant v = tableValue(posted, prefix + key);
        if (v.isEmpty() || keyField || showed.size() != width || digest(key, v.toText()) == showed) return;
        changed(key, v.toText(), f, row);
    };
    for (const FormField& f : r_.layout_.fields) box(f, 0, r_.layout_.keyField(f.no));
    for (int32_t row = 1; row <= last; ++row)
        for (const FormField& f : r_.layout_.lineFields) box(f, row, f.no == FormLayout::LineNoField);
}

// Only the template's fields are read from a post, and only those the user changed on its page
// (which shows the record as the session holds it: the form has checked): each goes to Validate on
// its own, compared with what the session held as the post came, not with what a rule run by an
// earlier field of the same post has put there since. A refused field does not stop the others.
void OrderTyping::takePosted(const Variant& posted, const std::string& prefix, const std::string& view,
                             const Digest& digest) {
    if (!r_.rec_.isArray()) return;
    const Variant nowRec = r_.rec_, nowLines = r_.lines_;
    if (nowLines.isArray())
        if (auto sel = parseInteger(tableValue(posted, prefix + "sel").toText());
            sel && *sel >= 1 && *sel <= nowLines.array().ubound(1))
            r_.selectedRow_ = *sel;
    eachChanged(posted, prefix, view, digest, [&](const std::string&, const std::string& typed, const FormField& f, int32_t row) {
        const Variant now = row ? valueOf(nowLines, f.no, row) : valueOf(nowRec, f.no, 1);
        if (demoform::shownValue(now, r_.postLocale_) != typed) take(row ? r_.layout_.lineTable : r_.layout_.table, f, typed, row);
    });
}

void OrderTyping::keepYours(const Variant& posted, const std::string& prefix, const std::string& view,
                            const Digest& digest) {
    eachChanged(posted, prefix, view, digest, [&](const std::string& key, const std::string& typed, const FormField&, int32_t) {
        r_.yours_.push_back({key, typed, r_.text("form.yours", typed)});
    });
}

// What the page's boxes hold beyond the record is kept in them; the lines' boxes
// only where the rows are those the page showed.
void OrderTyping::keep(const Variant& posted, const std::string& box, const std::string& key, const Variant& now) {
    const Variant v = tableValue(posted, box);
    if (v.isEmpty() || v.isNull() || v.toText() == demoform::shownValue(now, r_.postLocale_)) return;
    r_.kept_.push_back({key, v.toText(), r_.text("form.unsaved")});
}

void OrderTyping::keepPosted(const Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                             const std::string& why) {
    const std::string no = postedIdentity.substr(0, postedIdentity.find('|'));
    r_.open(no);
    if (!r_.rec_.isArray()) return;
    for (const FormField& f : r_.layout_.fields)
        if (!r_.layout_.keyField(f.no)) keep(posted, prefix + "h" + std::to_string(f.no), "h" + std::to_string(f.no), valueOf(r_.rec_, f.no, 1));
    if (r_.identity() == postedIdentity)
        for (int32_t row = 1; r_.lines_.isArray() && row <= r_.lines_.array().ubound(1); ++row)
            for (const FormField& f : r_.layout_.lineFields)
                if (f.no != FormLayout::LineNoField) {
                    const std::string key = "l" + std::to_string(row) + ".f" + std::to_string(f.no);
                    keep(posted, prefix + key, key, valueOf(r_.lines_, f.no, row));
                }
    r_.say(r_.text(why, no));
}

// The page's rows are found again by their line numbers, which its identity lists in its order.
void OrderTyping::keepMoved(const Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                            const std::string& why) {
    if (!r_.rec_.isArray()) return;
    for (const FormField& f : r_.layout_.fields)
        if (!r_.layout_.keyField(f.no)) keep(posted, prefix + "h" + std::to_string(f.no), "h" + std::to_string(f.no), valueOf(r_.rec_, f.no, 1));
    const size_t bar = postedIdentity.find('|');
    int32_t shownRow = 0;
    for (size_t from = bar == std::string::npos ? postedIdentity.size() : bar + 1; from < postedIdentity.size();) {
        const size_t comma = postedIdentity.find(',', from);
        const std::string lineNo = postedIdentity.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? postedIdentity.size() : comma + 1;
        ++shownRow;
        const int32_t last = r_.lines_.isArray() ? r_.lines_.array().ubound(1) : 0;
        for (int32_t row = 1; row <= last; ++row) {
            if (r_.shown(valueOf(r_.lines_, FormLayout::LineNoField, row)) != lineNo) continue;
            for (const FormField& f : r_.layout_.lineFields)
                if (f.no != FormLayout::LineNoField)
                    keep(posted, prefix + "l" + std::to_string(shownRow) + ".f" + std::to_string(f.no),
                         "l" + std::to_string(row) + ".f" + std::to_string(f.no), valueOf(r_.lines_, f.no, row));
            break;
        }
    }
    r_.say(r_.text(why, r_.number()));
}

// One changed field: the typed text as a value of the field's kind, then
// its rule through Validate. What is refused keeps its text in the box and
// leaves the record as it was.
void OrderTyping::take(int32_t table, const FormField& f, const std::string& typed, int32_t row) {
    const demoform::Kind kind = r_.kindOf(table, f.no);
    const ErpDocument::FieldInfo* info = kind == demoform::Kind::Text ? r_.erp_.fieldInfo(table, f.no) : nullptr;
    Variant newValue;
    std::string refusal;
    if (!demoform::parseTyped(kind, info ? info->maxChars : 0, typed, newValue, refusal, r_.postLocale_)) {
        const std::string detail = refusal == "form.notNumber" ? demoform::numberExample(r_.locale_)
                                   : info                      ? std::to_string(info->maxChars)
                                                               : std::string();
        return r_.refuse(f, row, typed, r_.text(refusal, typed, detail));
    }
    const std::vector<int32_t>& nonNegative = r_.layout_.nonNegative;
    if (row && std::find(nonNegative.begin(), nonNegative.end(), f.no) != nonNegative.end() && newValue.toR8() < 0)
        return r_.refuse(f, row, typed, r_.text("form.negative", typed));

    const Variant before = row ? valueOf(r_.lines_, f.no, row) : valueOf(r_.rec_, f.no, 1);
    Variant params = newTable();
    tableAdd(params, "TableNo", table);
    tableAdd(params, "Record", r_.rec_);
    tableAdd(params, "FieldNo", f.no);
    tableAdd(params, "NewValue", newValue);
    // The customer's and vendor's rules refuse any lines sent, even the row of
    // field numbers alone: an order without lines sends none. One with lines
    // sends them, so the rule refuses the new partner rather than leaving the
    // lines with the old one.
    const std::vector<int32_t>& partners = r_.layout_.partnerFields;
    const bool partner = !row && std::find(partners.begin(), partners.end(), f.no) != partners.end();
    const bool sendLines = r_.layout_.lineTable && !(partner && !r_.hasLines());
    if (sendLines) tableAdd(params, "Lines", r_.lines_);
    if (row) tableAdd(params, "RowNo", row);
    Variant r = r_.erp_.call("Validate", params);
    if (!r.isArray()) {
        r_.erp_.logFailure("Validate " + std::to_string(table) + "." + std::to_string(f.no));
        return r_.refuse(f, row, typed, r_.text("form.cannotCheck", typed), true);
    }
    const SafeArray& a = r.array();
    const int32_t b = a.lbound(1);
    const bool document = a.ubound(1) - b == 3;
    const Variant recBefore = r_.rec_, linesBefore = r_.lines_;
    r_.rec_ = a.at(b);
    if (document && sendLines) r_.lines_ = a.at(b + 1);
    r_.keepVersions(recBefore, linesBefore);
    const std::string label = a.at(b + (document ? 2 : 1)).toText();
    if (!label.empty()) return r_.refuse(f, row, typed, r_.stopText(label, typed, a.at(b + (document ? 3 : 2))));
    // A rule that fails without a question (a figure out of its range, an
    // error it logged) gives the record back as it was: the value typed is
    // not in it, and the user is told so rather than shown the old value.
    const Variant after = row ? valueOf(r_.lines_, f.no, row) : valueOf(r_.rec_, f.no, 1);
    const bool unchanged = r_.shown(after) == r_.shown(before);
    const bool meantSame = kind == demoform::Kind::Text ? quellon::text::iequals(r_.shown(newValue), r_.shown(before))
                                                        : r_.shown(newValue) == r_.shown(before);
    if (unchanged && !meantSame) {
        r_.words_.log(2, "TOrderForm.take", "Field " + std::to_string(table) + "." + std::to_string(f.no) +
                                             ": the rule gave the record back unchanged");
        r_.refuse(f, row, typed, r_.text("form.notTaken", typed));
    }
}
