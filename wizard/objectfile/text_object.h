#pragma once
// The ERP's text-object format as the setup plug-ins write it: objects made of
// fixed-column lines (fields, keys, controls, menus, property triggers, code)
// rendered from plain data. Every line of the result ends with CR LF; objects
// are separated by one empty line.
#include <string>
#include <vector>

namespace quellon::wizard::objectfile {

// A code line: its column and text; an empty text is an empty line (no spaces).
struct CodeLine {
    int column = 0;
    std::string text;
};

// A property of an object, a control or a menu item: "Name=Value", or a
// trigger whose statements carry their nesting level (0 = first level).
struct Property {
    std::string name, value;
    struct Statement {
        int level = 0;
        std::string text;  // empty: an empty line inside the trigger
    };
    std::vector<Statement> trigger;
    bool isTrigger() const { return !trigger.empty(); }
};

Property plain(std::string name, std::string value);
Property trigger(std::string name, std::vector<Property::Statement> statements);

struct FieldSpec {
    int no = 0;
    std::string name, type;
    std::vector<std::string> properties;  // "Name=Value", in order
};

struct MenuItem {
    int id = 0;
    std::vector<Property> properties;
};

struct ControlSpec {
    int id = 0;
    std::string type;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> properties;  // "Name=Value", in order
    std::vector<MenuItem> menu;           // non-empty: a "Menu=MENUITEMS" block ends the control
};

// The CODE section: global variables ("Name : Type") and procedures, each a
// list of lines with their own columns.
struct CodeSpec {
    std::vector<std::string> variables;
    std::vector<std::vector<CodeLine>> procedures;
};

struct TableSpec {
    std::string number, name;
    std::vector<Property> properties;
    std::vector<FieldSpec> fields;
    std::vector<std::string> keys;  // field names joined by ","
    CodeSpec code;
};

struct FormSpec {
    std::string number, name;
    std::vector<Property> properties;
    std::vector<ControlSpec> controls;
    CodeSpec code;
};

// Line builders, each giving the lines without line ends.
std::vector<std::string> fieldLines(const FieldSpec& f);
std::string keyLine(const std::string& fields);
std::vector<std::string> controlLines(const ControlSpec& c);
std::vector<std::string> propertyLines(const Property& p, int column);

std::vector<std::string> tableLines(const TableSpec& t);
std::vector<std::string> formLines(const FormSpec& f);

// The objects' lines joined: CR LF after every line, one empty line between objects.
std::string joinObjects(const std::vector<std::vector<std::string>>& objects);

}  // namespace quellon::wizard::objectfile
