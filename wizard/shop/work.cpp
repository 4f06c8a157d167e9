// The work: the anonymous web user assigned to the chosen customer, the ERP
// user group QLPAVESCO and its permissions.
#include "wizard/shop/nfsetup.h"

namespace quellon::wizard::shop {
namespace {

constexpr int32_t kUserGroups = 2000000004, kGroupPermissions = 2000000005;
// The group row and its permission rows are found by this same code in field 1, so both steps must
// use it unchanged or a second run would miss what the first one wrote.
constexpr const char* kGroup = "QLPAVESCO";

struct Permission {
    int32_t object;  // 0: the web-user table
    int32_t read, insert, modify, del, execute;
};
// Rows are written in this order, and a failure keeps those before it. The flags follow the
// struct: {36, 1, 1, 0, 0, 0} gives read and insert on table 36 and nothing more.
const Permission kPermissions[] = {
    {3, 1, 0, 0, 0, 0},   {4, 1, 0, 0, 0, 0},   {10, 1, 0, 0, 0, 0},   {14, 1, 0, 0, 0, 0},  {18, 1, 0, 0, 0, 0},
    {19, 1, 0, 0, 0, 0},  {20, 1, 0, 0, 0, 0},  {27, 1, 0, 0, 0, 0},   {28, 1, 0, 0, 0, 0},  {29, 1, 0, 0, 0, 0},
    {30, 1, 0, 0, 0, 0},  {36, 1, 1, 0, 0, 0},  {37, 1, 1, 0, 0, 0},   {94, 1, 0, 0, 0, 0},  {98, 1, 0, 0, 0, 0},
    {112, 1, 0, 0, 0, 0}, {113, 1, 0, 0, 0, 0}, {204, 1, 0, 0, 0, 0},  {222, 1, 0, 0, 0, 0}, {279, 1, 0, 0, 0, 0},
    {280, 1, 0, 0, 0, 0}, {289, 1, 0, 0, 0, 0}, {291, 1, 0, 0, 0, 0},  {308, 1, 0, 0, 0, 0}, {309, 1, 0, 1, 0, 0},
    {311, 1, 0, 0, 0, 0}, {325, 1, 0, 0, 0, 0}, {330, 1, 0, 0, 0, 0},  {5402, 1, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0},
    {2000000006, 1, 0, 0, 0, 0},
};

// fields and values are matched by position, so both lists need the same length and order. The
// call's status comes back in ret, and the return value is whatever the service put into the last
// argument.
Variant insertOne(const Ref<Object>& connector, int32_t table, std::initializer_list<int> fields,
                  std::vector<Variant> values, int32_t& ret) {
    Variant result;
    ret = connectorCall(connector, "PutDocument",
                        {"", table, fieldNumbers(fields), makeArray(std::move(values)), 0, Variant(), Variant(),
                         Variant::byRef(result)});
    return result;
}

}  // namespace

// The count has to agree with the titles in hasWork and the cases in doWork.
int32_t NFSetup::getWorkCount() { return ticked() ? 3 : 0; }

bool NFSetup::hasWork(InOut<std::string> workDescription) {
    if (!ticked()) return false;
    static const char* const titles[] = {"Adding a record for an anonymous user to Quellon Pavesco Users table",
                                         "Creating QLPAVESCO user group", "Setting permissions for QLPAVESCO user group"};
    // Past the last step the description is left as the caller passed it.
    if (workStep_ >= 0 && workStep_ < 3) workDescription = std::string(titles[workStep_]);
    return workStep_ < 3;
}

int32_t NFSetup::doWork() {
    // With the box cleared there is no work: nothing goes into the ERP.
    if (!ticked()) return 0;
    // The step is counted before it runs, so one that fails or throws is not repeated: the next
    // call goes on with the following step.
    const int32_t step = workStep_++;
    try {
        switch (step) {
        case 0: return anonymousUserStep();
        case 1: return userGroupStep();
        case 2: return groupPermissionsStep();
        default: return 0;
        }
    } catch (const std::exception&) {
        // A control that fails to answer: the step has written nothing more.
        return failed(ErpAction::Recording, kCallFailed, box("vWebusers"));
    }
}

int32_t NFSetup::anonymousUserStep() {
    const std::string users = box("vWebusers");
    const std::optional<int32_t> table = wholeNumber(users);
    if (!table || *table == 0) return failed(ErpAction::Reading, kCallFailed, users);
    const std::optional<std::string> customer = selectedCode("vCustomer", Customers);
    const std::optional<std::string> location = selectedCode("vLocationCode", Locations);
    // Without both choices the user would be written without its customer or location.
    if (!customer || !location) return failed(ErpAction::Recording, kCallFailed, users);
    // The user is looked up first, because an existing record is changed and a missing one
    // inserted. Anything but an array in found means there is no such record.
    Variant found;
    int32_t ret = connectorCall(connector_, "GetRecordCols",
                                {*table, oneFilter(1, "anonymous"), fieldNumbers({1}), "-", Variant::byRef(found), Variant()});
    if (ret != 0) return failed(ErpAction::Reading, ret, users);
    if (!found.deref().isArray()) {
        insertOne(connector_, *table, {1, 2, 3, 5, 6}, {"anonymous", std::string(), *customer, *location, int32_t{0}}, ret);
    } else {
        // Two rows by four columns: row 0 has the field numbers and row 1 the values, so column 2
        // holds 5 and the location. Field 1 is left out, as it is the key the filter finds the
        // record by.
        SafeArray values = SafeArray::matrix(0, 1, 0, 3);
        const int16_t fields[] = {2, 3, 5, 6};
        const Variant newValues[] = {std::string(), *customer, *location, int32_t{0}};
        for (int32_t k = 0; k < 4; ++k) {
            values.at(0, k) = fields[k];
            values.at(1, k) = newValues[k];
        }
        ret = connectorCall(connector_, "PutRecordCols",
                            {*table, oneFilter(1, "anonymous"), Variant(std::move(values)), Variant()});
    }
    return ret == 0 ? 0 : failed(ErpAction::Recording, ret, users);
}

int32_t NFSetup::userGroupStep() {
    Variant found;
    int32_t ret = connectorCall(connector_, "GetRecordsetCols",
                                {kUserGroups, oneFilter(1, kGroup), fieldNumbers({1}), Variant::byRef(found), Variant()});
    if (ret != 0) return failed(ErpAction::Reading, ret, std::to_string(kUserGroups));
    // An existing group is kept as it is, with its name, and the step counts as done.
    if (found.deref().isArray()) return 0;
    insertOne(connector_, kUserGroups, {1, 2}, {kGroup, "Quellon Pavesco Group"}, ret);
    return ret == 0 ? 0 : failed(ErpAction::Recording, ret, std::to_string(kUserGroups));
}

int32_t NFSetup::groupPermissionsStep() {
    const std::optional<int32_t> users = wholeNumber(box("vWebusers"));
    // Row 30 names the web-user table: without its number no row is touched.
    if (!users || *users == 0) return failed(ErpAction::Recording, kCallFailed, box("vWebusers"));
    // The group's old rows go first, so a repeated run neither doubles them nor leaves rights that
    // are no longer in the list. If a later insert fails, the group keeps only the rows written up
    // to then.
    if (int32_t ret = connectorCall(connector_, "DeleteRecordset", {kGroupPermissions, oneFilter(1, kGroup), Variant()}))
        return failed(ErpAction::Deleting, ret, std::to_string(kGroupPermissions));
    int32_t ret = 0;
    for (const Permission& p : kPermissions) {
        putGroupPermission(0, p.object ? p.object : *users, p.read, p.insert, p.modify, p.del, p.execute, ret);
        // putGroupPermission has already shown the message, so the code is returned directly and
        // not passed through failed().
        if (ret != 0) return ret;
    }
    return 0;
}

// The rights go to fields 6 to 10 in the order of the parameters. A failure shows its box here,
// but stopping the loop is left to the caller, through ret.
void NFSetup::putGroupPermission(int32_t objectType, int32_t objectNumber, int32_t read, int32_t insert,
                                 int32_t modify, int32_t del, int32_t execute, int32_t& ret) {
    insertOne(connector_, kGroupPermissions, {1, 3, 4, 6, 7, 8, 9, 10},
              {kGroup, objectType, objectNumber, read, insert, modify, del, execute}, ret);
    if (ret != 0) error(erpMessage(ErpAction::Recording, ret, std::to_string(kGroupPermissions)));
}

}  // namespace quellon::wizard::shop
