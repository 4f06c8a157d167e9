#pragma once
// OrderRecord: the record an order form edits, with its lines, as the ERP
// stored them and as its user changed them, and what the form said beside its
// boxes. What a post typed is taken into it by OrderTyping; the buttons write
// it through OrderWrites. What it says goes to the form it serves, through FormWords.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demo/control/erp_document.h"
#include "demo/control/form_input.h"
#include "demo/control/form_layout.h"
#include "platform/text/locale.h"

// What a form's record asks of the form for its words.
class FormWords {
public:
    // A text of the application with %1 for what was typed and %2 for a detail
    // (the size of the field, the value a rule names); empty when it has none.
    virtual std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) = 0;
    // A box's caption as the page's language writes it.
    virtual std::string caption(const FormField& field, bool line) = 0;
    // The caption of a line field's option value, as the page's language writes it.
    virtual std::string option(const FormField& field, size_t value) = 0;
    // The message shown above the form, and whether there is one.
    virtual void say(const std::string& text) = 0;
    virtual bool saying() const = 0;
    virtual void log(int32_t level, const std::string& source, const std::string& text) = 0;

protected:
    ~FormWords() = default;
};

class OrderRecord {
public:
    // A value the form could not take as it came, kept as typed beside its words.
    // The key names the box: "h" and the field, or "l", the row, ".f" and the field.
    struct Note {
        std::string key, typed, text;
    };

    OrderRecord(const FormLayout& layout, ErpDocument& erp, FormWords& words)
        : layout_(layout), erp_(erp), words_(words) {}

    // The page's language, and that of the page posted, which what it posts is read in.
    void setLocales(const quellon::text::Locale& shown, const quellon::text::Locale& posted);
    std::string shown(const quellon::Variant& v) const { return demoform::shownValue(v, locale_); }

    bool loaded() const { return rec_.isArray(); }
    const quellon::Variant& record() const { return rec_; }
    const quellon::Variant& lines() const { return lines_; }
    int32_t selectedRow() const { return selectedRow_; }
    std::string number() const;
    // What the page shows: the record's number and the numbers of its lines.
    std::string identity() const;
    // A short keyed digest of a value shown in a box (the box's key and the value).
    using Digest = std::function<std::string(const std::string& box, const std::string& value)>;
    // The digests of the values the page shows in its boxes, as its language writes them, one after
    // the other: what a post of the page is compared with. The page carries them, so the session
    // keeps none.
    std::string view(const Digest& digest) const { return viewIn(locale_, digest); }
    // Whether the record holds what a page of it showed (its view), as that page's language writes it:
    // not when another page of the session changed it since.
    bool viewedAs(const std::string& view, const Digest& digest) const { return viewIn(postLocale_, digest) == view; }
    // The ERP's versions of the header and of each line that its writes expect, of which a page
    // carries a digest: a post of a page whose versions are not these is of the record as it was before.
    std::string versions() const;
    // Whether the lines of the record held could not be read since the ERP changed them: the page
    // shows none, and nothing acts on the record until they are read.
    bool unread() const { return unread_; }
    // Reads the lines again; says that the ERP cannot be reached when they still cannot be read.
    void readAgain();
    // Whether the record holds what its user changed and did not save.
    bool unsaved() const;
    bool refused() const { return !refusals_.empty(); }
    // Why a refused record does nothing, for a save or another action: a value that the ERP could
    // not check is not one to correct, so a record refused for those alone says to try again.
    std::string refusalSentence(bool saving);
    const Note* refusalOf(const std::string& key) const { return noteOf(refusals_, key); }
    const Note* keptOf(const std::string& key) const { return noteOf(kept_, key); }
    const Note* yoursOf(const std::string& key) const { return noteOf(yours_, key); }

    void clearNotes();
    // Nothing held: no record, and no notes of one.
    void drop();
    // Nothing of the last user: no record, no notes, no row chosen.
    void forget();
    void open(const std::string& number);
    // What was said beside the boxes, as texts a note three; and said again.
    std::vector<std::string> notes() const;
    void restoreNotes(const std::vector<std::string>& said);

private:
    friend class OrderTyping;
    friend class OrderWrites;

    static const Note* noteOf(const std::vector<Note>& notes, const std::string& key);
    std::string viewIn(const quellon::text::Locale& locale, const Digest& digest) const;
    // The lines as a read after a change of them gave them; unread when it failed.
    void takeLines(const quellon::Variant& stored);
    bool hasLines() const;
    void mergeLines(const quellon::Variant& stored);
    // The versions of the header and lines as they were before the rules worked on them: a rule
    // that starts a line afresh clears what it does not know, and a version is never the rules' to set.
    void keepVersions(const quellon::Variant& header, const quellon::Variant& lines);
    demoform::Kind kindOf(int32_t table, int32_t field);
    void refuse(const FormField& field, int32_t row, const std::string& typed, const std::string& text,
                bool unchecked = false);
    std::string stopText(const std::string& label, const std::string& typed, const quellon::Variant& pending);
    // The record and lines as the ERP holds them now, shown as they stand: what its user changed
    // and did not save stands beside its box. Names the first line his changes were on that is gone.
    std::string standNow(const quellon::Variant& header, const quellon::Variant& lines);
    // The record and lines as they stand now, with nothing of his: after a write that was done.
    void showStored(const quellon::Variant& header, const quellon::Variant& lines);
    void say(const std::string& text) { words_.say(text); }
    std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) {
        return words_.text(key, typed, detail);
    }

    const FormLayout& layout_;
    ErpDocument& erp_;
    FormWords& words_;
    quellon::text::Locale locale_, postLocale_;
    // The record as stored and as edited, its lines as edited and as the store
    // holds them (the kinds of the fields are read off these), each with the
    // version the ERP gave it.
    quellon::Variant rec_, xRec_, lines_, storedLines_;
    std::vector<Note> refusals_;
    // How many of them the ERP could not check (no answer came); notes restored count as checked.
    size_t unchecked_ = 0;
    // Values typed on a page the form could not take as they came: a page of another record
    // (kept in its boxes, not saved yet), or a save that met another user's change to the
    // same field (the user's value, beside the box).
    std::vector<Note> kept_, yours_;
    int32_t selectedRow_ = 0;
    bool unread_ = false;
};
