#pragma once
// TOrderForm: the demo's small edit form over the validation module. It loads
// one record (a sales order with its lines, or a customer) with LoadData and
// keeps it in the session, shows the template's fields as edits, sends each
// changed field to Validate and shows what comes back, and runs the commands
// of the buttons that name it as their receiver. The template fixes the
// table, the fields and the commands; a post brings only values and a button,
// and a button acts only while it is visible and enabled for the user logged in.
#include <string>
#include <vector>

#include "components/basic/component.h"

class TOrderForm final : public TComponent {
public:
    TOrderForm();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess);
    std::string getResponse();

private:
    struct Field {
        int32_t no;
        std::string caption;
    };
    struct Button {
        std::string name, command;
    };

    void onClick(const std::string& sender);
    void runAction();
    void takePosted(const quellon::Variant& fields);
    bool allowed();
    bool buttonAllows(const std::string& sender);
    void open(const std::string& number);
    void reloadLines();
    bool hasLines() const;
    void validate(int32_t table, int32_t field, const std::string& text, int32_t row);
    void insertDocument();
    void insertLine();
    void save();
    void deleteLine();
    void post();
    quellon::Variant call(const std::string& command, const quellon::Variant& params);
    quellon::Variant component(const std::string& name);
    quellon::Variant load(int32_t table, const std::vector<Field>& fields,
                          const std::vector<std::pair<int32_t, std::string>>& filter);
    quellon::Variant value(const quellon::Variant& record, int32_t field, int32_t row) const;
    void say(const std::string& text);
    std::string stopText(const std::string& label) const;
    std::string number() const;

    std::string control_, guard_;
    int32_t table_ = 0, lineTable_ = 0, docType_ = 0;
    std::vector<Field> fields_, lineFields_, loadFields_, lineLoadFields_;
    std::vector<int32_t> partnerFields_;  // header fields whose rules take no lines
    std::vector<Button> buttons_;
    std::string openButton_, numberEdit_;
    std::vector<std::pair<std::string, std::string>> stopTexts_;
    // What the session keeps: the record as loaded and as edited, its lines.
    quellon::Variant rec_, xRec_, lines_;
    std::string message_, failure_;
    std::string pendingAction_;
    int32_t selectedRow_ = 0;
    bool formTaken_ = false;  // this request's fields are taken
};
