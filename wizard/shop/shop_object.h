#pragma once
// The e-shop's ERP text-object file: its one object, the web-user table
// "Quellon Pavesco Users", and one empty line after it.
#include <string>

#include "wizard/objectfile/text_object.h"

namespace quellon::wizard::shop {

// The table with the number as the panel's box holds it, unchanged.
objectfile::TableSpec shopUsersTable(const std::string& number);

// The whole file: the table's 37 lines and an empty one, each ending with CR LF.
std::string shopObjectFile(const std::string& number);

}  // namespace quellon::wizard::shop
