/*
 * Holds one user's login state and the settings of the command that checks the login. Callers set
 * the command's name, fields and access level key, then call login; accessLevel and attributes
 * give the outcome until the next login or logout. Other components can read the level through
 * IUserLevel without knowing this class.
 */
#pragma once
// TCUser: the logged-in web user of a session. It logs in through a data
// command of the module host, keeps the user's attributes and access level,
// and tells its receiver and everything below it when the level changes.
#include "components/basic/component.h"
#include "components/basic/user_level.h"

class TCUser final : public TComponent, public IUserLevel {
public:
    TCUser();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    // Shows the level as a number; -1 appears after a logout.
    std::string getResponse() override { return "<b>Access level:</b> " + std::to_string(accessLevel_); }
    void setMessageReceiver(const std::string& receiver) { messageReceiver_ = receiver; }
    std::string commandName() const { return commandName_; }
    void setCommandName(const std::string& v) { commandName_ = v; }
    bool login(const std::string& loginName, const std::string& password);
    void logout();
    quellon::Variant attributes() const { return attributes_; }
    int32_t accessLevel() const override { return accessLevel_; }
    quellon::Variant commandParameters() const { return parameters_; }
    // login writes its name and password entries into the table put here, beside those the caller
    // added, and deletes the password again.
    void setCommandParameters(const quellon::Variant& v) { parameters_ = v; }
    quellon::Variant commandCalcTable() const { return calcTable_; }
    void setCommandCalcTable(const quellon::Variant& v) { calcTable_ = v; }
    quellon::Variant commandFields() const { return fields_; }
    // Expects a one-dimensional array of names in the order of the command's result columns; login
    // returns false for anything else.
    void setCommandFields(const quellon::Variant& v) { fields_ = v; }
    std::string accessLevelKey() const { return accessLevelKey_; }
    void setAccessLevelKey(const std::string& v) { accessLevelKey_ = v; }
    bool visible() override { return visible_; }

private:
    // The answer must already be known to be a two-dimensional array.
    bool readAnswer(const quellon::Variant& answer);
    void forgetPassword();
    void announceLevel();
    void log(const std::string& source, const std::string& text);

    quellon::Variant initList_;
    quellon::Variant moduleHost_;
    std::string commandName_;
    quellon::Variant parameters_, calcTable_, fields_, attributes_;
    std::string accessLevelKey_;
    // 0 until the first login, -1 after a logout or a login that brought no level.
    int32_t accessLevel_ = 0;
};
