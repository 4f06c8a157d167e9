// The five web tables of the back-office file.
#include "wizard/objectfile/backoffice_objects.h"

namespace quellon::wizard::objectfile {

// One table for all companies (DataPerCompany=0), whose triggers keep the permission and location
// rows in step with the users.
TableSpec usersTable(const BackOfficeNumbers& n) {
    TableSpec t{n.webusers, "Quellon Users", {}, {}, {"Login"}, {}};
    // OnInsert gives a new user one permission row per component, so three components make three
    // rows; FIND('=') passes over a row already there. Inside WITH a bare Field1 belongs to
    // recPermission, hence the Rec prefix. In OnDelete the SETRANGE calls must precede DELETEALL,
    // which would otherwise empty the tables for all users.
    t.properties = {
        plain("DataPerCompany", "0"),
        trigger("OnInsert", {{0, "CLEARALL;"},
                             {0, "IF recComponent.FIND('-') THEN"},
                             {1, "REPEAT"},
                             {2, "WITH recPermission DO BEGIN"},
                             {3, "Field1 := Rec.Field1;"},
                             {3, "Field2 := recComponent.Field2;"},
                             {3, "IF NOT FIND('=') THEN INSERT;"},
                             {2, "END;"},
                             {1, "UNTIL recComponent.NEXT = 0;"}}),
        trigger("OnDelete", {{0, "CLEARALL;"},
                             {0, "recPermission.SETRANGE(Field1, Field1);"},
                             {0, "recPermission.DELETEALL;"},
                             {0, ""},
                             {0, "recLocation.SETRANGE(Field1, Field1);"},
                             {0, "recLocation.DELETEALL;"}}),
        plain("LookupFormID", "Form" + n.form1),
    };
    // Forms and triggers refer to these fields by number, keys by name.
    t.fields = {{1, "Login", "Text30", {}},        {2, "Password", "Text30", {}},
                {6, "Category", "Integer", {"InitValue=1"}}, {8, "First Name", "Text30", {}},
                {9, "Last Name", "Text30", {}},    {10, "Email", "Text30", {}},
                {11, "No Access", "Integer", {}},  {12, "Last Login", "Text30", {}}};
    // The variable names must match those in the trigger text above.
    t.code.variables = {"recComponent : Record " + n.webcomponents, "recPermission : Record " + n.webpermissions,
                        "recLocation : Record " + n.weblocations};
    return t;
}

// The key allows one row per login and object; its parts are field names and must be spelled as in
// the field list.
TableSpec permissionsTable(const BackOfficeNumbers& n) {
    TableSpec t{n.webpermissions, "Quellon Permissions", {}, {}, {"Login,Object"}, {}};
    t.fields = {{1, "Login", "Text30", {"TableRelation=Table" + n.webusers}},
                {2, "Object", "Text64", {}},
                {3, "Permission", "Boolean", {}}};
    return t;
}

TableSpec componentsTable(const BackOfficeNumbers& n) {
    TableSpec t{n.webcomponents, "Quellon Components", {plain("DataPerCompany", "0")}, {}, {"Component"}, {}};
    t.fields = {{1, "Component", "Text64", {}}, {2, "Object", "Text64", {}}};
    return t;
}

// Holds number series and journal names in one record, found by a blank primary key.
TableSpec setupTable(const BackOfficeNumbers& n) {
    TableSpec t{n.websetup, "Quellon Setup", {}, {}, {"Primary Key"}, {}};
    struct Row {
        int no;
        const char* name;
        const char* relation;
    };
    // The numbers are those setupForm uses in its pairs. A batch name depends on its template:
    // field 19 offers only batches of Table232 whose Field1 equals Field18, and field 42 does the
    // same with Field41. Renumbering a template field means changing that condition too.
    static const Row rows[] = {
        {10, "Customer Nos.", "Table308"},
        {11, "Sales Quote Nos.", "Table308"},
        {12, "Sales Order Nos.", "Table308"},
        {13, "Sales Invoice Nos.", "Table308"},
        {14, "Sales Posted Invoice Nos.", "Table308"},
        {15, "Sales Credit Memo Nos.", "Table308"},
        {16, "Sales Posted Credit Memo Nos.", "Table308"},
        {17, "Sales Posted Shipment Nos.", "Table308"},
        {18, "Cash Journal Template Name", "Table80"},
        {19, "Cash Journal Batch Name", "Table232.Field2 WHERE (Field1=FIELD(Field18))"},
        {20, "Prospect Nos.", "Table308"},
        {30, "Vendor Nos.", "Table308"},
        {31, "Purchase Quote Nos.", "Table308"},
        {32, "Purchase Order Nos.", "Table308"},
        {33, "Purchase Invoice Nos.", "Table308"},
        {34, "Purchase Posted Invoice Nos.", "Table308"},
        {35, "Purchase Credit Memo Nos.", "Table308"},
        {36, "Purchase Posted Cr. Memo Nos.", "Table308"},
        {37, "Purchase Posted Receipt Nos.", "Table308"},
        {40, "Item Nos.", "Table308"},
        {41, "Transfer Journal Template Name", "Table82"},
        {42, "Transfer Journal Batch Name", "Table233.Field2 WHERE (Field1=FIELD(Field41))"},
        {50, "Resource Nos.", "Table308"},
    };
    t.fields.push_back({1, "Primary Key", "Code10", {}});
    // The std::string is needed because two C strings cannot be joined with +.
    for (const Row& r : rows) t.fields.push_back({r.no, r.name, "Code10", {std::string("TableRelation=") + r.relation}});
    return t;
}

// The first key is the primary one, so a user has a given location once; the second allows reading
// a user's locations by type.
TableSpec locationsTable(const BackOfficeNumbers& n) {
    TableSpec t{n.weblocations, "Quellon Inventory Locations", {plain("LookupFormID", "Form" + n.form4)}, {},
                {"Login,Location", "Login,Type"}, {}};
    // The blank first option is value 0, so Source is 1, Target 2 and Both 3. Location Name is a
    // FlowField: it is not stored but looked up in Table14 by the location code in Field2.
    t.fields = {{1, "Login", "Text30", {"TableRelation=Table" + n.webusers, "NotBlank=1"}},
                {2, "Location", "Code10", {"TableRelation=Table14", "NotBlank=1"}},
                {3, "Type", "Option", {"OptionString=[ ,Source,Target,Both]"}},
                {4, "Inventory", "Boolean", {"InitValue=1"}},
                {10, "Location Name", "Text50",
                 {"FieldClass=FlowField", "CalcFormula=Lookup(Table14.Field2 WHERE (Field1=FIELD(Field2)))"}}};
    return t;
}

}  // namespace quellon::wizard::objectfile
