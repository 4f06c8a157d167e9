#pragma once
// The e-shop's module classes (ISCNav20, ISCNav20a): each a command table run
// by the module frame, bound to the shop's variant of the support library.
// The shop's template leaves a failed command's text in the thread's error
// object for the host, and its members carry the shop's dispatch ids.
#include <string>

#include "modules/backoffice/frame/module_frame.h"
#include "modules/support/shop_library.h"

namespace quellon::modules::shop {

// What a class checks of a data command before it looks at the command's name.
enum class Prologue { None, Fields, FieldsAndKeySet };

class ShopModule : public ModuleFrame {
public:
    ShopModule(Deliverable deliverable, std::string className, std::span<const CommandDef> commands,
               Prologue prologue = Prologue::None);

    CMLibrary& shop() { return static_cast<CMLibrary&>(lib()); }

    // The member table with the module contract's dispatch ids.
    template <class T>
    static ClassBuilder<T>&& contract(ClassBuilder<T>&& b) {
        return members(std::move(b), {0x60030002, 0x60030003, 0x60030004, 0x60030005, 0x60030006, 0x60030007,
                                      0x60030009, 0x68030001});
    }

protected:
    std::unique_ptr<modules::CMLibrary> makeLibrary() override;
    void beforeMatch(CommandKind kind, CommandCall& call) override;

private:
    Deliverable deliverable_;
    Prologue prologue_;
};

// The shop module of a command routine.
inline ShopModule& shopOf(ModuleFrame& m) { return static_cast<ShopModule&>(m); }

// ---- what the commands share ----

// A filter array from (field, text) rows.
Variant filterRows(std::initializer_list<std::pair<int16_t, std::string>> rows);
// A column list of field numbers.
Variant columnList(std::initializer_list<int16_t> fields);
// The user's customer number ("webusers.3"); blank fails with the login name.
std::string customerNumber(ShopModule& m);
// The customer number of the web user of that login name; empty when there is no such user.
std::string webUserCustomer(ShopModule& m, const std::string& name);
// A typed text as the start of a value: the text as one literal, then "*".
std::string prefixFilter(CMLibrary& lib, const Variant& typed);
// A typed text anywhere in a value, without regard to case: "@*", the text
// with every character the filter would read as syntax matched as any one
// character, "*".
std::string containsFilter(const std::string& typed);
// A Boolean parameter: a Boolean, or one of "0", "-1", "1", "TRUE", "FALSE".
bool booleanParam(const CommandCall& call, const char* name);
// Fields must be given as an array; copied from index 0.
void requireFields(ShopModule& m, CommandCall& call);
// The value of field `field` of row r of a result read with `columns`.
Variant cell(CMLibrary& lib, const Variant& rows, int32_t r, const Variant& columns, int16_t field);
// The number of rows of a two-dimensional result (0 for Empty).
int32_t rowCount(const Variant& rows);

}  // namespace quellon::modules::shop
