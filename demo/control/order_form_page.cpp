/*
 * Builds an order form's HTML by appending to one string, html_, so the order of the calls is the
 * order of the markup. The drawing goes from the hidden token and the message to the header's
 * fields and then the lines, and each value ends up as plain text, a box or a choice. A box's key,
 * such as h5 for header field 5 or l2.f6 for field 6 on row 2, names the input and also finds the
 * record's note on it, so both sides must spell it alike.
 */
#include "demo/control/order_form_page.h"

#include "demo/control/record_merge.h"
#include "platform/text/html.h"

using demorecord::valueOf;
using quellon::Variant;

std::string OrderFormPage::draw(const std::string& token, const std::string& message) {
    html_ = "<div class=\"orderform\"><input type=\"hidden\" name=\"" + name_ + ".form\" value=\"" + token + "\">";
    if (!message.empty()) {
        html_ += "<p class=\"formmessage\">";
        esc(message);
        html_ += "</p>";
    }
    if (record_.loaded()) header();
    // Lines that could not be read are not shown, not even as none.
    if (!record_.unread() && (record_.lines().isArray() || (record_.loaded() && layout_.lineTable))) lines();
    html_ += "</div>";
    // Moves the markup out; the assignment at the top of draw starts the next page afresh.
    return std::move(html_);
}

void OrderFormPage::esc(const std::string& s) { quellon::text::appendEscapedHtml(html_, s); }

void OrderFormPage::header() {
    html_ += "<table class=\"record\">";
    for (const FormField& f : layout_.fields) {
        const std::string v = record_.shown(valueOf(record_.record(), f.no, 1));
        html_ += "<tr><th>";
        esc(words_.caption(f, false));
        html_ += "</th><td>";
        // A key field gets no input, so the page's boxes post no value for it.
        if (layout_.keyField(f.no)) {
            html_ += "<span class=\"key\">";
            esc(v);
            html_ += "</span>";
        } else {
            box("h" + std::to_string(f.no), v);
        }
        html_ += "</td></tr>";
    }
    html_ += "</table>";
}

void OrderFormPage::lines() {
    html_ += "<table class=\"lines\"><tr><th></th>";
    for (const FormField& f : layout_.lineFields) {
        html_ += "<th>";
        esc(words_.caption(f, true));
        html_ += "</th>";
    }
    html_ += "</tr>";
    const Variant& lines = record_.lines();
    // Rows count from 1, as row 0 holds the field numbers. Without an array, last is 0 and only
    // the headings are drawn.
    const int32_t last = lines.isArray() ? lines.array().ubound(1) : 0;
    for (int32_t row = 1; row <= last; ++row) {
        const std::string r = std::to_string(row);
        // The radios share one name, so a post brings one row at most; a selected row of 0 checks
        // none.
        html_ += "<tr class=\"line\"><td><input type=\"radio\" name=\"" + name_ + ".sel\" value=\"" + r + "\"" +
                 (row == record_.selectedRow() ? " checked" : "") + "></td>";
        for (const FormField& f : layout_.lineFields) {
            const std::string v = record_.shown(valueOf(lines, f.no, row));
            html_ += "<td>";
            if (f.no == FormLayout::LineNoField) esc(v);
            else if (!f.options.empty()) choice("l" + r + ".f" + std::to_string(f.no), v, f);
            else box("l" + r + ".f" + std::to_string(f.no), v);
            html_ += "</td>";
        }
        html_ += "</tr>";
    }
    html_ += "</table>";
}

// A box with what the record holds, or what the user typed and the form
// refused (or kept, not saved yet), with the words beside it; or what the
// record holds with the user's own value beside it, which another's save met.
void OrderFormPage::box(const std::string& key, const std::string& v) {
    using Note = OrderRecord::Note;
    const std::string name = name_ + "." + key;
    // One note at most is shown: a refusal hides a kept value, which hides the user's own.
    const Note* r = record_.refusalOf(key);
    const Note* k = r ? nullptr : record_.keptOf(key);
    const Note* y = r || k ? nullptr : record_.yoursOf(key);
    html_ += "<input type=\"text\" name=\"" + name + "\" value=\"";
    // With a yours note the box keeps the record's value, and the user's stands only in the note's
    // words.
    esc(r ? r->typed : k ? k->typed : v);
    html_ += "\"";
    struct Shown {
        const Note* of;
        const char *cls, *span, *id;
    };
    // The refused class text closes its own quote and opens aria-invalid, whose closing quote
    // comes from the shared markup below.
    for (const Shown& n : {Shown{r, "refused\" aria-invalid=\"true", "refusal", ".why"},
                           Shown{k, "unsaved", "note", ".unsaved"}, Shown{y, "changed", "note", ".yours"}}) {
        if (!n.of) continue;
        html_ += std::string(" class=\"") + n.cls + "\" aria-describedby=\"" + name + n.id + "\"><span class=\"" +
                 n.span + "\" id=\"" + name + n.id + "\">";
        esc(n.of->text);
        html_ += "</span>";
        return;
    }
    // Reached only without a note; otherwise the loop has closed the tag.
    html_ += ">";
}

// An option field: the captions to choose from, each sending its value.
void OrderFormPage::choice(const std::string& key, const std::string& v, const FormField& field) {
    const std::vector<std::string>& captions = field.options;
    const OrderRecord::Note* r = record_.refusalOf(key);
    const std::string chosen = r ? r->typed : v;
    html_ += "<select name=\"" + name_ + "." + key + "\">";
    for (size_t i = 0; i < captions.size(); ++i) {
        const std::string value = std::to_string(i);
        // Position 0 and the chosen value stay even when blank, so the current value is still
        // posted back. With captions "", "A", "", "B" and 1 chosen, the values offered are 0, 1
        // and 3.
        if (i > 0 && captions[i].empty() && value != chosen) continue;  // a value the field does not offer
        html_ += "<option value=\"" + value + "\"" + (value == chosen ? " selected>" : ">");
        esc(words_.option(field, i));
        html_ += "</option>";
    }
    html_ += "</select>";
    if (r) {
        html_ += "<span class=\"refusal\">";
        esc(r->text);
        html_ += "</span>";
    }
}
