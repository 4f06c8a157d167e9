#pragma once
// What the back-office work writes: the components of the application with
// the permission object each belongs to, and the rights of the role QUELLON
// on the ERP's tables.
#include <cstdint>
#include <string>
#include <vector>

namespace quellon::wizard::backoffice {

struct Component {
    const char* component;
    const char* object;
};
// The 138 components in the order they are written.
const std::vector<Component>& components();
// The 106 distinct objects, in ascending order of character codes.
std::vector<std::string> componentObjects();

struct TableRights {
    int32_t table;
    int read, insert, modify, del;
};
// The 110 fixed tables of the role's permissions, ascending.
const std::vector<TableRights>& roleTableRights();

}  // namespace quellon::wizard::backoffice
