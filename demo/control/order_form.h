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
#include "demo/control/page_tokens.h"
#include "demo/control/form_input.h"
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

    using Posted = PageTokens::Posted;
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
    bool restoreStored();
    void mergeLines(const quellon::Variant& stored);
    const Refusal* refusalOf(const std::string& key) const;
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
    std::string shown(const quellon::Variant& v) const;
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
    // GetTableInfo's answer by table number, asked once per session: the ERP's
    // table definitions do not change while it runs. A failure is not kept: the
    // next check asks again.
    std::map<int32_t, std::map<int32_t, FieldInfo>> tableInfo_;
    // The tokens of the pages given out and not posted yet, each with what its page showed.
    PageTokens tokens_;
    Posted posted_ = Posted::None;
    quellon::text::Locale locale_;
    std::string message_, failure_;
    std::string pendingAction_;
    int32_t selectedRow_ = 0;
    bool formTaken_ = false;  // this request's fields are taken
    SessionComponents found_;
};
