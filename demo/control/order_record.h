#pragma once
// OrderRecord: the record an order form edits, with its lines, as the ERP
// stored them and as its user changed them. It takes what a post typed into
// the boxes through the ERP's rules, keeps what it refused beside the box, and
// saves, adds and deletes lines and posts the document through ErpDocument.
// What it says goes to the form it serves, through FormWords.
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
    // Nothing of the last user: no record, no notes, no row chosen, no save of his.
    void forget();
    void open(const std::string& number);
    // The boxes of a page of this record's rows, whose names start with prefix, that shows the
    // record as the session holds it (viewedAs). Only what the page changed of its view is taken.
    void takePosted(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                    const Digest& digest);
    // The boxes of a page of this record's rows that another page of the session changed since it
    // was drawn: nothing of them is taken, and what they changed stands beside its box.
    void keepYours(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                   const Digest& digest);
    // The boxes of a page not acted on (another record's, or one of a login that ended): its record
    // opened again, what they hold kept, not saved, and the text of why said with its number.
    void keepPosted(const quellon::Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                    const std::string& why);
    // The boxes of a page of this record not acted on (its lines another page added or deleted
    // since, or one sent before): what they hold is kept beside the record as it stands now, on
    // the lines they showed that are left, and the text of why said with its number.
    void keepMoved(const quellon::Variant& posted, const std::string& prefix, const std::string& postedIdentity,
                   const std::string& why);
    // What was said beside the boxes, as texts a note three; and said again.
    std::vector<std::string> notes() const;
    void restoreNotes(const std::vector<std::string>& said);

    void insertDocument();
    void insertLine();
    void save();
    void deleteLine();
    void post();

private:
    static const Note* noteOf(const std::vector<Note>& notes, const std::string& key);
    std::string viewIn(const quellon::text::Locale& locale, const Digest& digest) const;
    // The box of each value a post changed from what its page showed (its view): a call each, with
    // the box's key, what was typed, its field and its row (0 for the header).
    using Changed = std::function<void(const std::string& key, const std::string& typed, const FormField& field, int32_t row)>;
    void eachChanged(const quellon::Variant& posted, const std::string& prefix, const std::string& view,
                     const Digest& digest, const Changed& changed);
    // Whether the ERP holds the record and lines as this session read them; header and lines: as it
    // holds them now. When it does not, nothing is to be done: the record is shown as it stands,
    // what its user changed beside its boxes, and the page says so.
    bool asRead(quellon::Variant& header, quellon::Variant& lines);
    // The lines as a read after a change of them gave them; unread when it failed.
    void takeLines(const quellon::Variant& stored);
    // Keeps what a box posted where it differs from what the record holds now.
    void keep(const quellon::Variant& posted, const std::string& box, const std::string& key, const quellon::Variant& now);
    bool hasLines() const;
    void mergeLines(const quellon::Variant& stored);
    demoform::Kind kindOf(int32_t table, int32_t field);
    void take(int32_t table, const FormField& field, const std::string& typed, int32_t row);
    void refuse(const FormField& field, int32_t row, const std::string& typed, const std::string& text,
                bool unchecked = false);
    // Whether every value fits its field; problem names one that does not and is not shown.
    bool storable(std::string& problem);
    std::string stopText(const std::string& label, const std::string& typed, const quellon::Variant& pending);
    void say(const std::string& text) { words_.say(text); }
    std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) {
        return words_.text(key, typed, detail);
    }

    const FormLayout& layout_;
    ErpDocument& erp_;
    FormWords& words_;
    quellon::text::Locale locale_, postLocale_;
    // The record as stored and as edited, its lines as edited and as the store
    // holds them (the kinds of the fields are read off these, and a failed save
    // writes them back).
    quellon::Variant rec_, xRec_, lines_, storedLines_;
    std::vector<Note> refusals_;
    // How many of them the ERP could not check (no answer came); notes restored count as checked.
    size_t unchecked_ = 0;
    // Values typed on a page the form could not take as they came: a page of another record
    // (kept in its boxes, not saved yet), or a save that met another user's change to the
    // same field (the user's value, beside the box).
    std::vector<Note> kept_, yours_;
    int32_t selectedRow_ = 0;
    bool saved_ = false;  // the last save wrote the record
    bool unread_ = false;
};
