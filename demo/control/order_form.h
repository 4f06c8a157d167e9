#pragma once
// TOrderForm: the demo's small edit form over the validation module. It loads
// one record (a sales order with its lines, or a customer) with LoadData and
// keeps it in the session, shows the template's fields as edits, sends each
// changed field to Validate and shows what comes back, and runs the commands
// of the buttons that name it as their receiver. The template fixes the
// table, the fields and the commands; a post brings only values and a button,
// and a button acts only while it is visible and enabled for the user logged in.
// A value it refuses stays in its box with the words of the refusal, and holds
// every action on the record until it is corrected. The form decides who may
// act and which page a post came from; the record it edits is an OrderRecord,
// what a post typed taken in by OrderTyping, written by OrderWrites through an
// ErpDocument, and drawn by OrderFormPage.
#include <string>
#include <vector>

#include "components/basic/component.h"
#include "demo/control/erp_document.h"
#include "demo/control/form_layout.h"
#include "demo/control/order_record.h"
#include "demo/control/order_typing.h"
#include "demo/control/order_writes.h"
#include "demo/control/page_judge.h"
#include "demo/control/session_objects.h"
#include "demo/control/tag_entries.h"

class TOrderForm final : public TComponent, private ErpDocument::Reach, private FormWords {
public:
    TOrderForm();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override;
    // The number of the record the form holds with changes not saved; empty when none.
    std::string unsaved();
    // The number of the record that a post of a page of a session that ended (fields, this form's
    // share of it as sealed, unchecked) would have written: a Save, Post, New line or Delete line of
    // it, or Enter (enter: the posted name of the page's hidden default button) on it. Empty for none.
    std::string endedWrite(const quellon::Variant& fields, const std::string& share, const std::string& enter);

private:
    // What the page posted showed of this form, against what the session holds now.
    enum class Showed {
        Nothing,  // no share of this form: a post of another page, or a seal not of the page posted
        Same,     // the record and lines the session holds now
        Moved,    // its record's lines before some were added or deleted
        Other,    // another record than the session's now (another tab opened one)
    };
    void onClick(const std::string& sender);
    void runAction();
    void act();
    // Whether the post may do the action, saying why not when it may not.
    bool postAllows(const std::string& action);
    // What the judge of the post says of this form's page: the verdict, and what the page showed.
    void readToken(const quellon::Variant& posted);
    // Whether the post's page showed what the session holds now and may act on it.
    bool fresh() const { return acting(verdict_) && showed_ == Showed::Same && !stale_; }
    // Offers the buttons that act on the record, or not (while its lines cannot be read).
    void offerActions(bool offer);
    // The boxes of a page not acted on come back as typed, beside its record; why: the text that says so.
    void keepTyped(const quellon::Variant& posted, const std::string& why);
    // What this request's answer said, for a repeat of its post; and said again on one.
    void keepAnswer();
    void repeatAnswer(const std::string& said);
    void reportUnsaved();
    // The judge of the page's posts: the page controller.
    quellon::Link<IPageJudge> judge();
    // Whether the post carries a box of the form.
    bool postsBoxes(const quellon::Variant& posted) const;
    bool allowed();
    bool buttonAllows(const std::string& sender);
    std::string newButton() const;
    std::string buttonCaption(const std::string& button);
    void readLocale();
    std::string language();
    quellon::Variant component(const std::string& name) { return found_.find(session(), name); }

    quellon::Variant moduleHost() override;
    quellon::Variant erpGateway() override;
    void log(int32_t level, const std::string& source, const std::string& text) override;
    std::string text(const std::string& key, const std::string& typed = {}, const std::string& detail = {}) override;
    std::string caption(const FormField& field, bool line) override;
    std::string option(const FormField& field, size_t value) override;
    // The application's text of a key, or the fallback where it has none.
    std::string textOr(const std::string& key, const std::string& fallback);
    void say(const std::string& text) override;
    bool saying() const override { return !message_.empty(); }

    // A button of the form and what it does; the button that opens the number its edit holds.
    struct Button {
        std::string button, action;
        static void bind(EntryFields& f, Button& b) {
            f.required("button", b.button);
            f.required("action", b.action);
        }
    };
    struct Open {
        std::string button, edit;
        static void bind(EntryFields& f, Open& o) {
            f.required("button", o.button);
            f.required("edit", o.edit);
        }
    };
    std::string control_, guard_;
    FormLayout layout_;
    ErpDocument erp_{layout_, *this};
    OrderRecord record_{layout_, erp_, *this};
    OrderTyping typing_{record_};
    OrderWrites writes_{record_};
    std::vector<Button> buttons_;
    Open open_;
    Verdict verdict_ = Verdict::None;
    Showed showed_ = Showed::Nothing;
    bool stale_ = false;     // the page posted showed the record as it was before another page of it changed it
    bool withheld_ = false;  // the last page drawn offered no action on the record
    std::string postedIdentity_;  // what the page posted showed
    std::string postedLanguage_;  // the language it was drawn in; empty for a post of no page of this form
    std::string postedView_;      // the digests of the values its boxes showed (OrderRecord::view)
    std::string postedVersions_;  // a digest of the ERP's versions of the records it showed (OrderRecord::versions)
    std::string postedWarned_;    // what the page posted warned would drop changes not saved ("open SO1001", "new")
    std::string warned_;          // what this request's answer warns would drop them
    std::string postedAnswer_;    // on a repeat of a post, what the form's first answer to it said

    std::string message_;
    std::string pendingAction_;
    bool formTaken_ = false;  // this request's fields are taken
    SessionComponents found_;
};
