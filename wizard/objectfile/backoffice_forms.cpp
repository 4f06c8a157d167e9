// The forms of four web tables in the back-office file.
#include "wizard/objectfile/backoffice_objects.h"

namespace quellon::wizard::objectfile {
namespace {

// A column's cell control. The caller's properties must tie it to its table box with ParentControl
// and InColumn; the trailing empty braces are the menu, which only a menu button fills.
ControlSpec column(int id, const char* type, int x, int y, int width, std::vector<std::string> properties,
                   int height = 0) {
    return {id, type, x, y, width, height, std::move(properties), {}};
}

// The label over a column. `parent` is the id of the column's control, not of the table box:
// heading(3, 2) gives "ParentControl=2", so renumbering a column means changing its heading too.
ControlSpec heading(int id, int parent) {
    return {id, "Label", 0, 0, 0, 0, {"ParentControl=" + std::to_string(parent), "InColumnHeading=1"}, {}};
}

// A button of the common size, held to the lower right corner when the form is resized. The
// caller's properties follow the two glue properties. Buttons in a row stand 2420 apart: 2200 of
// width and a gap of 220.
ControlSpec button(int id, int x, int y, std::vector<std::string> properties) {
    std::vector<std::string> all{"HorzGlue=Right", "VertGlue=Bottom"};
    all.insert(all.end(), properties.begin(), properties.end());
    return {id, "CommandButton", x, y, 2200, 550, std::move(all), {}};
}

// One trigger line; a higher level marks a statement nested under the line before it.
Property::Statement at(int level, std::string text) { return {level, std::move(text)}; }

}  // namespace

// The list of web users, with buttons that open the permissions and locations of the selected
// user. Its SourceExpr numbers are those of usersTable: 1 login, 2 password, 8 first name and 9
// last name, so a field renumbered there must be changed here as well.
FormSpec usersForm(const BackOfficeNumbers& n) {
    FormSpec f{n.form1, "Quellon Users", {}, {}, {}};
    f.properties = {plain("Width", "16500"), plain("Height", "6710"), plain("TableBoxID", "1"),
                    plain("SourceTable", "Table" + n.webusers)};
    // RunFormLink limits the opened form to rows whose Field1 equals this row's Field1, the login
    // in all three tables. The last button ends at 14080 + 2200 = 16280, level with the table box
    // (220 + 16060).
    f.controls = {
        {1, "TableBox", 220, 220, 16060, 5500, {"HorzGlue=Both", "VertGlue=Both"}, {}},
        column(2, "TextBox", 0, 0, 4400, {"HorzGlue=Both", "ParentControl=1", "InColumn=1", "SourceExpr=Field1"}),
        heading(3, 2),
        column(5, "TextBox", 3069, 440, 4400, {"ParentControl=1", "InColumn=1", "SourceExpr=Field2"}, 440),
        heading(14, 5),
        column(6, "TextBox", 0, 0, 4400, {"ParentControl=1", "InColumn=1", "SourceExpr=Field8"}),
        heading(7, 6),
        column(8, "TextBox", 0, 0, 4400, {"ParentControl=1", "InColumn=1", "SourceExpr=Field9"}),
        heading(9, 8),
        button(10, 4400, 5940, {"Default=1", "PushAction=LookupOK", "InvalidActionAppearance=Hide"}),
        button(11, 6820, 5940, {"Cancel=1", "PushAction=LookupCancel", "InvalidActionAppearance=Hide"}),
        button(12, 14080, 5940, {"PushAction=FormHelp"}),
        button(13, 9240, 5940,
               {"PushAction=RunObject", "CaptionML=CSY=&Permissions", "RunObject=Form " + n.form2,
                "RunFormLink=Field1=FIELD(Field1)"}),
        button(4, 11660, 5940,
               {"PushAction=RunObject", "CaptionML=CSY=&Locations", "RunObject=Form " + n.form4,
                "RunFormLink=Field1=FIELD(Field1)"}),
    };
    return f;
}

// Grants or withdraws a user's permissions. Rows can be neither added nor deleted here, since the
// OnInsert and OnDelete triggers of usersTable do that, and Field2 is read-only, which leaves the
// Field3 tick to edit.
FormSpec permissionsForm(const BackOfficeNumbers& n) {
    FormSpec f{n.form2, "Quellon Permissions", {}, {}, {}};
    f.properties = {plain("Width", "12210"),      plain("Height", "6710"),
                    plain("InsertAllowed", "0"),  plain("DeleteAllowed", "0"),
                    plain("TableBoxID", "1"),     plain("SourceTable", "Table" + n.webpermissions),
                    plain("DataCaptionFields", "Field1")};
    // Starts as an ordinary button to get its size and glue, then becomes a menu button. It has to
    // be complete before f.controls is filled, because the list takes a copy.
    ControlSpec menu = button(8, 9680, 5940, {"CaptionML=CSY=&Permissions"});
    menu.type = "MenuButton";
    // The "selected" items go through ChangePermission, while the "All" items change the rows
    // within the form's current filter, which are one user's rows when the form was opened from
    // the users form.
    menu.menu = {
        {9, {plain("CaptionML", "CSY=&Set selected"), trigger("OnPush", {at(0, "ChangePermission(TRUE);")})}},
        {10, {plain("CaptionML", "CSY=&Clear selected"), trigger("OnPush", {at(0, "ChangePermission(FALSE);")})}},
        {11, {plain("MenuItemType", "Separator"), plain("CaptionML", "CSY=")}},
        {12, {plain("CaptionML", "CSY=S&et All"), trigger("OnPush", {at(0, "MODIFYALL(Field3, TRUE);")})}},
        {13, {plain("CaptionML", "CSY=C&lear All"), trigger("OnPush", {at(0, "MODIFYALL(Field3, FALSE);")})}},
    };
    f.controls = {
        {1, "TableBox", 220, 220, 11660, 5500, {"HorzGlue=Both", "VertGlue=Both"}, {}},
        column(4, "TextBox", 0, 0, 4400, {"Editable=0", "ParentControl=1", "InColumn=1", "SourceExpr=Field2"}),
        heading(5, 4),
        column(6, "CheckBox", 0, 0, 1650, {"ParentControl=1", "InColumn=1", "ShowCaption=0", "SourceExpr=Field3"}),
        heading(7, 6),
        menu,
    };
    // The selected rows are marked and MARKEDONLY confines MODIFYALL to them. The last two calls
    // lift that limit and drop the marks, so that the form lists its other rows again and a later
    // selection starts afresh.
    f.code.procedures = {{{4, "PROCEDURE ChangePermission@1(PermValue : Boolean);"},
                          {4, "BEGIN"},
                          {6, "CurrForm.SETSELECTIONFILTER(Rec);"},
                          {6, "MARKEDONLY(TRUE);"},
                          {6, "MODIFYALL(Field3, PermValue);"},
                          {6, "MARKEDONLY(FALSE);"},
                          {6, "CLEARMARKS;"},
                          {4, "END;"}}};
    return f;
}

// Edits the single record of the setup table. As the user cannot insert one, OnOpenForm adds the
// record when GET finds none; RESET comes first so that no filter is left on the table.
FormSpec setupForm(const BackOfficeNumbers& n) {
    FormSpec f{n.form3, "Quellon Setup", {}, {}, {}};
    f.properties = {plain("Width", "13420"),
                    plain("Height", "7260"),
                    plain("InsertAllowed", "0"),
                    plain("DeleteAllowed", "0"),
                    plain("SourceTable", "Table" + n.websetup),
                    trigger("OnOpenForm", {at(0, "RESET;"), at(0, "IF NOT GET THEN"), at(1, "INSERT;")})};
    f.controls.push_back({1, "TabControl", 220, 220, 12980, 6050,
                          {"HorzGlue=Both", "VertGlue=Both", "PageNamesML=CSY=Sales,Purchases,Inventory,Resources"},
                          {}});
    // One setup field on a tab: the ids of its text box and label, the page counted from 0 in the
    // order of PageNamesML, the column, the height on the page and the field number in setupTable.
    struct Pair {
        int box, label, page;
        bool right;
        int y, field;
    };
    // The ids 2 to 49 are used once each here, beside 1 for the tab control and 54 for the button;
    // a new row needs two free ones. Rows of one group are 550 apart, and a new group starts after
    // 660.
    static const Pair pairs[] = {
        {26, 27, 0, false, 990, 10},  {28, 29, 0, false, 1650, 11}, {30, 31, 0, false, 2200, 12},
        {2, 3, 0, true, 990, 20},     {4, 5, 0, false, 2860, 13},   {6, 7, 0, false, 3410, 14},
        {8, 9, 0, false, 4070, 15},   {10, 11, 0, false, 4620, 16}, {12, 13, 0, false, 5280, 17},
        {46, 47, 0, true, 1650, 18},  {48, 49, 0, true, 2200, 19},  {14, 15, 1, false, 990, 30},
        {16, 17, 1, true, 990, 20},   {18, 19, 1, false, 1650, 31}, {20, 21, 1, false, 2200, 32},
        {22, 23, 1, false, 2860, 33}, {24, 25, 1, false, 3410, 34}, {32, 33, 1, false, 4070, 35},
        {34, 35, 1, false, 4620, 36}, {36, 37, 1, false, 5280, 37}, {38, 39, 2, false, 990, 40},
        {42, 43, 2, false, 1650, 41}, {44, 45, 2, false, 2200, 42}, {40, 41, 3, false, 990, 50},
    };
    // {28, 29, 0, false, 1650, 11} gives box 28 at 3850, 1650 with "InPage=0" and
    // "SourceExpr=Field11", and label 29 at 440, 1650 with "ParentControl=28". A label names no
    // page itself and is tied to its box alone.
    for (const Pair& p : pairs) {
        f.controls.push_back({p.box, "TextBox", p.right ? 10230 : 3850, p.y, 2750, 440,
                              {"ParentControl=1", "InPage=" + std::to_string(p.page),
                               "SourceExpr=Field" + std::to_string(p.field)},
                              {}});
        f.controls.push_back(
            {p.label, "Label", p.right ? 6820 : 440, p.y, 3300, 440, {"ParentControl=" + std::to_string(p.box)}, {}});
    }
    f.controls.push_back(button(54, 11000, 6490, {"PushAction=FormHelp"}));
    return f;
}

// Columns show Field2 to Field4 of the locations table. The login, Field1, has no column and
// appears in the form's caption through DataCaptionFields.
FormSpec locationsForm(const BackOfficeNumbers& n) {
    FormSpec f{n.form4, "Quellon Inventory Locations", {}, {}, {}};
    f.properties = {plain("Width", "9790"), plain("Height", "6710"), plain("TableBoxID", "1"),
                    plain("SourceTable", "Table" + n.weblocations), plain("DataCaptionFields", "Field1")};
    f.controls = {
        {1, "TableBox", 220, 220, 9350, 5500, {"HorzGlue=Both", "VertGlue=Both"}, {}},
        column(2, "TextBox", 0, 0, 2583, {"ParentControl=1", "InColumn=1", "SourceExpr=Field2"}),
        heading(3, 2),
        column(4, "TextBox", 0, 0, 1980, {"ParentControl=1", "InColumn=1", "SourceExpr=Field3"}),
        heading(5, 4),
        column(6, "CheckBox", 0, 0, 1650, {"ParentControl=1", "InColumn=1", "ShowCaption=0", "SourceExpr=Field4"}),
        heading(7, 6),
        button(8, 2530, 5940, {"Default=1", "PushAction=LookupOK", "InvalidActionAppearance=Hide"}),
        button(9, 4950, 5940, {"Cancel=1", "PushAction=LookupCancel", "InvalidActionAppearance=Hide"}),
        button(10, 7370, 5940, {"PushAction=FormHelp"}),
    };
    return f;
}

// Tables come before forms, in the order listed. The builders share one `n`, so the numbers in
// links such as RunObject, LookupFormID and TableRelation agree with the objects' own numbers. The
// components table has no form of its own here; the users table's OnInsert trigger reads it.
std::string backOfficeObjectFile(const BackOfficeNumbers& n) {
    return joinObjects({tableLines(usersTable(n)), tableLines(permissionsTable(n)), tableLines(componentsTable(n)),
                        tableLines(setupTable(n)), tableLines(locationsTable(n)), formLines(usersForm(n)),
                        formLines(permissionsForm(n)), formLines(setupForm(n)), formLines(locationsForm(n)),
                        formLines(periodicActivitiesForm(n))});
}

}  // namespace quellon::wizard::objectfile
