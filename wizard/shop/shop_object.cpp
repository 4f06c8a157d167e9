/*
 * Describes one table as a TableSpec and turns it into CR LF text through tableLines and
 * joinObjects, holding no state between calls.
 */
#include "wizard/shop/shop_object.h"

namespace quellon::wizard::shop {

objectfile::TableSpec shopUsersTable(const std::string& number) {
    objectfile::TableSpec t{number, "Quellon Pavesco Users", {}, {}, {"Login"}, {}};
    // The work's anonymous-user step addresses fields 1, 2, 3, 5 and 6 by these numbers, so
    // renumbering a field here means changing that step too. Number 4 is left out, so position and
    // number differ from Location on.
    t.fields = {{1, "Login", "Text30", {"NotBlank=1"}},
                {2, "Password", "Text30", {}},
                {3, "Company", "Code20", {"TableRelation=Table18", "NotBlank=1"}},
                {5, "Location", "Code10", {"TableRelation=Table14", "NotBlank=1"}},
                {6, "Category", "Integer", {}},
                {7, "Favorites", "Text250", {}},
                {8, "First Name", "Text30", {}},
                {9, "Second Name", "Text30", {}},
                {10, "Email", "Text50", {}},
                {11, "No Access", "Integer", {}},
                {12, "Last Login", "Text30", {}},
                {13, "No Account", "Integer", {}},
                {14, "User ID", "Code10", {}}};
    return t;
}

std::string shopObjectFile(const std::string& number) {
    // Unlike the back-office file, an empty line follows the last object.
    return objectfile::joinObjects({objectfile::tableLines(shopUsersTable(number))}) + "\r\n";
}

}  // namespace quellon::wizard::shop
