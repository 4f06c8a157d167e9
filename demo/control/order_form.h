#pragma once
// TOrderForm: the demo's small edit form over the validation module. It loads
// one record (a sales order with its lines, or a customer) with LoadData and
// keeps it in the session, shows the template's fields as edits, sends each
// changed field to Validate and shows what comes back, and runs the commands
// of the buttons that name it as their receiver. The template fixes the
// table, the fields and the commands; a post brings only values and a button,
// and a button acts only while it is visible and enabled for the user logged in.
// A value it refuses stays in its box with the words of the refusal, and holds
// every action on the record until it is corrected.
#include <map>
#include <string>
#include <vector>

#include "components/basic/component.h"
#include "demo/control/form_input.h"
#include "demo/control/page_tokens.h"
#include "demo/control/session_objects.h"

class TOrderForm final : public TComponent {
public:
    TOrderForm();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override;

private:
    struct Field {
        int32_t no;
        std::string caption;
        // An option field's captions by value: the box is a list of them, the ERP keeps the number.
        std::vector<std::string> options = {};
    };
    struct Button {
        std::string name, command;
    };
    // A value the form would not take, kept as typed beside its words. The
    // key names the box: "h" and the field, or "l", the row, ".f" and the field.
    struct Refusal {
        std::string key, typed, text;
    };
    // What GetTableInfo tells of a field: its name and the characters it holds.
    struct FieldInfo {
        std::string name;
        int maxChars = 0;  // of a text; the size less its terminating zero
        int size = 0;
    };

    // What a post's form token says of the page it came from.
    enum class Posted {
        None,   // no token of this form: a post of another page, or one this form never gave out
        Fresh,  // a page of this form showing what the session holds now
        Moved,  // a page showing its record's lines before some were added or deleted
        Other,  // a page showing another record than the session's now (another tab opened one)
        Spent,  // a page whose post was taken before: a reload, or a page brought back
        Dropped,  // a page too old to be kept
        Unknown,  // a token this session never gave out
    };
    void onClick(const std::string& sender);
    void runAction();
    // Whether the post may do the action, saying why not when it may not.
    bool postAllows(const std::string& action);
    // Reads the post's token and consumes it.
    Posted readToken(const quellon::Variant& posted);
    // Whether the post carries a box of the form.
    bool postsBoxes(const quellon::Variant& posted) const;
    // What the page shows: the record's number and the numbers of its lines.
    std::string identity() const;
    // The boxes a page of another record posted, kept as typed over that record reopened.
    void keepPosted(const quellon::Variant& posted);
    // Whether the record holds what its user changed and did not save.
    bool unsaved() const;
    // The record and its lines as the ERP holds them now; false when they could not be read.
    bool readStored(quellon::Variant& header, quellon::Variant& lines);
    // The caption of a field on the page's language: the application's text for the box, else the template's.
    std::string caption(const Field& field, bool line);
    // A token for the page rendered now, kept with what it shows.
    std::string giveToken();
    // The table's layout as GetTableInfo tells it; false when it could not be asked.
    bool askTableInfo(int32_t table, std::map<int32_t, FieldInfo>& fields);
    void takePosted(const quellon::Variant& fields);
    bool allowed();
    bool buttonAllows(const std::string& sender);
    void open(const std::string& number);
    void reloadLines();
    bool hasLines() const;
    void take(int32_t table, const Field& field, const std::string& typed, int32_t row);
    void refuse(const Field& field, int32_t row, const std::string& typed, const std::string& text);
    std::string formText(const std::string& key, const std::string& typed = {}, const std::string& detail = {});
    const FieldInfo* fieldInfo(int32_t table, int32_t field);
    demoform::Kind kindOf(int32_t table, int32_t field);
    bool storable();
    bool saveData(int32_t table, const quellon::Variant& rec, const quellon::Variant& xRec, const quellon::Variant& lines,
                  int32_t row);
    bool restoreStored(const quellon::Variant& header, const quellon::Variant& lines);
    void mergeLines(const quellon::Variant& stored);
    const Refusal* refusalOf(const std::string& key) const;
    const Refusal* keptOf(const std::string& key) const;
    const Refusal* yoursOf(const std::string& key) const;
    std::vector<std::pair<int32_t, std::string>> recordFilter(const std::string& number) const;
    void insertDocument();
    void insertLine();
    void save();
    void deleteLine();
    void post();
    quellon::Variant call(const std::string& command, const quellon::Variant& params);
    quellon::Variant component(const std::string& name) { return found_.find(session(), name); }
    quellon::Variant load(int32_t table, const std::vector<Field>& fields,
                          const std::vector<std::pair<int32_t, std::string>>& filter);
    quellon::Variant value(const quellon::Variant& record, int32_t field, int32_t row) const;
    void say(const std::string& text);
    void logFailure(const std::string& what);
    std::string stopText(const std::string& label, const std::string& typed, const quellon::Variant& pending);
    std::string number() const;
    std::string shown(const quellon::Variant& v) const { return shown(v, locale_); }
    std::string shown(const quellon::Variant& v, const quellon::text::Locale& locale) const;
    void readLocale();

    std::string control_, guard_;
    int32_t table_ = 0, lineTable_ = 0, docType_ = 0;
    std::vector<Field> fields_, lineFields_, loadFields_, lineLoadFields_;
    std::vector<int32_t> partnerFields_;  // header fields whose rules take no lines
    std::vector<int32_t> nonNegative_;    // line fields that take no value below 0
    std::vector<Button> buttons_;
    std::string openButton_, numberEdit_;
    // What the session keeps: the record as stored and as edited, its lines
    // as edited and as the store holds them (the kinds of the fields are read
    // off these, and a failed save writes them back).
    quellon::Variant rec_, xRec_, lines_, storedLines_;
    std::vector<Refusal> refusals_;
    // Values typed on a page the form could not take as they came: a page of another record
    // (kept in its boxes, not saved yet), or a save that met another user's change to the
    // same field (the user's value, beside the box).
    std::vector<Refusal> kept_, yours_;
    std::string leaving_;  // the Open refused for changes not saved; the same again drops them
    // GetTableInfo's answer by table number, asked once per session: the ERP's
    // table definitions do not change while it runs. A failure is not kept: the
    // next check asks again.
    std::map<int32_t, std::map<int32_t, FieldInfo>> tableInfo_;
    PageTokens tokens_;
    Posted posted_ = Posted::None;
    std::string postedIdentity_;  // what the page posted showed
    // The page's language, and that of the page posted, which what it posts is read in.
    quellon::text::Locale locale_, postLocale_;
    std::string message_, failure_;
    std::string pendingAction_;
    int32_t selectedRow_ = 0;
    bool formTaken_ = false;  // this request's fields are taken
    bool saved_ = false;      // the last save wrote the record
    SessionComponents found_;
};
