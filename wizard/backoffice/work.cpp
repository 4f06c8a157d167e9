// The work: the components, the anonymous web user and its permissions, the
// role QUELLON with its table permissions and the setup record's codes.
#include "wizard/backoffice/nfsetup.h"
#include "wizard/backoffice/work_rows.h"

namespace quellon::wizard {
namespace {

// These two tables have fixed numbers, while the numbers of the web tables are read from boxes on
// the form.
constexpr int32_t kRoles = 2000000004, kRolePermissions = 2000000005;

// A table box that is no ERP number stands for no table: nothing may be
// written anywhere in its place.
struct BadTable {
    std::string text;
};

// Throws instead of returning an error code, so the steps can use the result inline. BadTable does
// not derive from std::exception and is caught in doWork, so code that calls this outside doWork
// needs its own handler.
int32_t tableOf(const std::string& text) {
    if (auto n = wholeNumber(text)) return *n;
    throw BadTable{text};
}

}  // namespace

// Runs one step per call, chosen by workStep_; calls after the fifth step do nothing and return 0.
// The order matters at the end: the role is created in step 2 before step 3 writes its
// permissions.
int32_t NFSetup::doWork() {
    // The counter moves on before the step runs, so a step that fails is not repeated by the next
    // call.
    const int32_t step = workStep_++;
    try {
        switch (step) {
        case 0: return componentsStep();
        case 1: return anonymousStep();
        case 2: return roleStep();
        case 3: return rolePermissionsStep();
        case 4: return setupCodesStep();
        default: return 0;
        }
    } catch (const BadTable& bad) {
        // BadTable carries just the text of the box, so the action to report is derived from the
        // step. A bad number in vWebsetup, for example, is met in step 4 and reported as
        // Recording.
        const ErpAction action = step == 0 ? ErpAction::Deleting : step == 1 ? ErpAction::Reading : ErpAction::Recording;
        return failed(action, kCallFailed, bad.text);
    }
}

// Fields and values are paired by position and must have the same length: {1, 2} with {"QUELLON",
// "Quellon Group"} puts QUELLON into field 1. The table comes as text so that a failure can show
// it as it was typed. The document handed back by the call is not used.
int32_t NFSetup::putRow(const std::string& table, std::initializer_list<int> fields, std::vector<Variant> values) {
    const int32_t number = tableOf(table);
    Variant document;
    const int32_t ret = connectorCall(connector_, "PutDocument",
                                      {"", number, fieldNumbers(fields), makeArray(std::move(values)), 0, Variant(),
                                       Variant(), Variant::byRef(document)});
    return ret == 0 ? 0 : failed(ErpAction::Recording, ret, table);
}

int32_t NFSetup::putSetupRecord(const std::string& component, const std::string& object) {
    return putRow(box("vWebcomponents"), {1, 2}, {component, object});
}

int32_t NFSetup::putAnonymousPermission(const std::string& object) {
    return putRow(box("vWebpermissions"), {1, 2, 3}, {"anonymous", object, false});
}

// The object number is text because it may come from a box; tableOf checks it while the arguments
// are built, so a bad one throws before the row is written.
int32_t NFSetup::putGroupPermission(int32_t objectType, const std::string& objectNumber, int32_t read, int32_t insert,
                                    int32_t modify, int32_t del, int32_t execute) {
    return putRow(std::to_string(kRolePermissions), {1, 3, 4, 6, 7, 8, 9, 10},
                  {"QUELLON", objectType, tableOf(objectNumber), read, insert, modify, del, execute});
}

// Rebuilds the component table from nothing. A failure part way leaves the rows written so far,
// and a new run clears them before it writes again.
int32_t NFSetup::componentsStep() {
    const std::string table = box("vWebcomponents");
    // No filter is passed here, unlike the deletions for anonymous and QUELLON, so the rows of the
    // whole table go.
    if (int32_t ret = connectorCall(connector_, "DeleteRecordset", {tableOf(table), Variant(), Variant()}))
        return failed(ErpAction::Deleting, ret, table);
    for (const backoffice::Component& row : backoffice::components())
        if (int32_t ret = putSetupRecord(row.component, row.object)) return ret;
    return 0;
}

int32_t NFSetup::anonymousStep() {
    const std::string users = box("vWebusers");
    const int32_t usersTable = tableOf(users);
    Variant found;
    if (int32_t ret = connectorCall(connector_, "GetRecordCols",
                                    {usersTable, oneFilter(1, "anonymous"), fieldNumbers({1}), "-",
                                     Variant::byRef(found), Variant()}))
        return failed(ErpAction::Reading, ret, users);
    // A result that is not an array means the user was not found, so a new row is inserted;
    // otherwise fields 2 and 6 of the existing one are overwritten.
    if (!found.deref().isArray()) {
        if (int32_t ret = putRow(users, {1, 2, 6}, {"anonymous", std::string(), int16_t{0}})) return ret;
    } else {
        // Row 0 holds the field numbers and row 1 the values below them: column 0 sets field 2 to
        // an empty text, column 1 sets field 6 to 0.
        SafeArray values = SafeArray::matrix(0, 1, 0, 1);
        values.at(0, 0) = int16_t{2};
        values.at(0, 1) = int16_t{6};
        values.at(1, 0) = std::string();
        values.at(1, 1) = int16_t{0};
        if (int32_t ret = connectorCall(connector_, "PutRecordCols",
                                        {usersTable, oneFilter(1, "anonymous"), Variant(std::move(values)), Variant()}))
            return failed(ErpAction::Recording, ret, users);
    }
    const std::string permissions = box("vWebpermissions");
    if (int32_t ret = connectorCall(connector_, "DeleteRecordset",
                                    {tableOf(permissions), oneFilter(1, "anonymous"), Variant()}))
        return failed(ErpAction::Deleting, ret, permissions);
    // Goes through the distinct objects, not the components: several components can share an
    // object, and its permission row would then be written more than once.
    for (const std::string& object : backoffice::componentObjects())
        if (int32_t ret = putAnonymousPermission(object)) return ret;
    return 0;
}

int32_t NFSetup::roleStep() {
    Variant found;
    if (int32_t ret = connectorCall(connector_, "GetRecordsetCols",
                                    {kRoles, oneFilter(1, "QUELLON"), fieldNumbers({1}), Variant::byRef(found), Variant()}))
        return failed(ErpAction::Reading, ret, std::to_string(kRoles));
    // An existing role is left as it is, including its description.
    if (found.deref().isArray()) return 0;
    return putRow(std::to_string(kRoles), {1, 2}, {"QUELLON", "Quellon Group"});
}

int32_t NFSetup::rolePermissionsStep() {
    // The filter on field 1 keeps the permissions of other roles; the old rows of QUELLON go first
    // so that the new ones do not meet them.
    if (int32_t ret = connectorCall(connector_, "DeleteRecordset", {kRolePermissions, oneFilter(1, "QUELLON"), Variant()}))
        return failed(ErpAction::Deleting, ret, std::to_string(kRolePermissions));
    for (const backoffice::TableRights& r : backoffice::roleTableRights())
        if (int32_t ret = putGroupPermission(0, std::to_string(r.table), r.read, r.insert, r.modify, r.del, 0)) return ret;
    const char* webTables[] = {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations"};
    for (const char* t : webTables) {
        // The role may read the five web tables but change the rows of vWebusers alone: that one
        // gets 1, 1, 1, 1, 0 and vWebsetup gets 1, 0, 0, 0, 0.
        const bool users = std::string(t) == "vWebusers";
        if (int32_t ret = putGroupPermission(0, box(t), 1, users, users, users, 0)) return ret;
    }
    return putGroupPermission(0, "2000000006", 1, 0, 0, 0, 0);
}

int32_t NFSetup::setupCodesStep() {
    const std::string table = box("vWebsetup");
    const int32_t number = tableOf(table);
    // The bounds are inclusive, hence the minus one: seven fields would give columns 0 to 6. As in
    // anonymousStep, row 0 holds field numbers and row 1 values.
    SafeArray values = SafeArray::matrix(0, 1, 0, static_cast<int32_t>(comboFields().size()) - 1);
    for (size_t i = 0; i < comboFields().size(); ++i) {
        const int field = comboFields()[i];
        const List list = field == 18   ? CashTemplates
                          : field == 19 ? CashBatches
                          : field == 41 ? TransferTemplates
                          : field == 42 ? TransferBatches
                                        : Series;
        std::string code;
        // With nothing selected, or when reading the box fails, the code stays empty and is still
        // written, which blanks that field. The position in the box is used as index into lists_,
        // so both must keep the same order.
        skipFailure([&] {
            const int at = c(("vQLSetupF" + std::to_string(field)).c_str()).listIndex();
            if (at >= 0 && static_cast<size_t>(at) < lists_[list].size()) code = lists_[list][at].first;
        });
        values.at(0, static_cast<int32_t>(i)) = static_cast<int16_t>(field);
        values.at(1, static_cast<int32_t>(i)) = std::move(code);
    }
    if (int32_t ret = connectorCall(connector_, "PutRecordCols",
                                    {number, oneFilter(1, "''"), Variant(std::move(values)), Variant()}))
        return failed(ErpAction::Recording, ret, table);
    return 0;
}

}  // namespace quellon::wizard
