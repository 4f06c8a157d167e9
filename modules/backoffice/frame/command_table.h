#pragma once
// What an ISC module class offers, as data: one row per command. The frame
// (module_frame.h) runs key-set and data commands from these rows alone; a
// command that reads more than one table, or answers something other than
// the rows it read, brings its own routine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/variant.h"

namespace quellon::modules {

class ModuleFrame;
struct CommandCall;

enum class CommandKind : int16_t { KeySet = 1, Data = 2, Insert = 3, Update = 4 };

// One filter row a command hands to the connector.
struct FilterRow {
    enum Source { Param, Constant, PageKeys, ParamIfAny, ContainsParam, ExactParam, RequiredParam, InitField };
    int16_t field = 0;
    Source source = Constant;
    std::string text;  // the parameter's or init value's name, or the constant filter text
    std::string value;  // the filter text of a row whose field an init value names
};
inline FilterRow byParam(int16_t field, std::string name) { return {field, FilterRow::Param, std::move(name), {}}; }
inline FilterRow constant(int16_t field, std::string text) { return {field, FilterRow::Constant, std::move(text), {}}; }
// The keys of the page (the parameter KeySet), each an exact value.
inline FilterRow pageKeys(int16_t field) { return {field, FilterRow::PageKeys, {}, {}}; }
// A parameter's text; the row is left out when the text is empty.
inline FilterRow byParamIfAny(int16_t field, std::string name) {
    return {field, FilterRow::ParamIfAny, std::move(name), {}};
}
// "@*", the parameter's text and "*": every value that holds the text, in any case.
inline FilterRow containing(int16_t field, std::string name) {
    return {field, FilterRow::ContainsParam, std::move(name), {}};
}
// The parameter as one exact value (an empty one selects the blank field).
inline FilterRow exactParam(int16_t field, std::string name) {
    return {field, FilterRow::ExactParam, std::move(name), {}};
}
// A parameter that must not be blank ("Parameter '<name>' cannot be empty"),
// as one exact value.
inline FilterRow requiredParam(int16_t field, std::string name) {
    return {field, FilterRow::RequiredParam, std::move(name), {}};
}
// The field whose number the init value names holds `text`; a missing value,
// or a number not above 0, fails before any parameter is read.
inline FilterRow initField(std::string initValue, std::string text) {
    return {0, FilterRow::InitField, std::move(initValue), std::move(text)};
}

// A parameter as GetCommandInfo lists it: "name#type" and its caption.
struct ParamInfo {
    std::string key;
    std::string caption;
};

// A computed column: its name after "calc." and its caption.
struct CalcColumn {
    std::string name;
    std::string caption;
};

using CommandStep = void (*)(ModuleFrame& module, CommandCall& call);
using CommandRoutine = Variant (*)(ModuleFrame& module, CommandCall& call);

struct CommandDef {
    std::string name;
    CommandKind kind = CommandKind::Data;
    std::string description;
    int32_t table = 0;
    // A key set returns this field; a data command filters it with the page's keys.
    int16_t field = 0;
    std::vector<FilterRow> filters;
    std::string keyCode;  // the init-list key definition ("Key27:1")
    std::vector<ParamInfo> params;
    std::vector<CalcColumn> calc;
    // GetCommandInfo lists the table's fields under this prefix ("" lists none);
    // the table is the init value named here when one is, else `table`.
    std::string infoPrefix;
    std::string infoTableValue;
    // A second table whose fields follow the first's under their own prefix.
    std::string infoPrefix2;
    int32_t infoTable2 = 0;
    // The columns the command reads from its calcTable argument, with captions.
    std::vector<ParamInfo> calcInputs;
    // The text when Fields names no field of the table.
    std::string noFieldText = "No field 'norm.' selected";
    // The key definition is read before the field test, not after it.
    bool keyBeforeFieldTest = false;
    // The rows come back as read: "calc." identifiers get no column.
    bool rowsAsRead = false;
    // What the command's own steps need to know of it (its tables and texts).
    std::shared_ptr<const void> context;
    // Reads what the command needs besides the page, before the page is read.
    CommandStep prepare = nullptr;
    // Fills the computed cells; without it they stay Empty.
    CommandStep compute = nullptr;
    // A command of its own, in place of the table-driven steps.
    CommandRoutine run = nullptr;
};

// A key-set command of the table-driven kind.
inline CommandDef keySetCommand(std::string name, std::string description, int32_t table, int16_t field,
                                 std::vector<FilterRow> filters, std::string keyCode, std::vector<ParamInfo> params) {
    CommandDef c;
    c.name = std::move(name);
    c.kind = CommandKind::KeySet;
    c.description = std::move(description);
    c.table = table;
    c.field = field;
    c.filters = std::move(filters);
    c.keyCode = std::move(keyCode);
    c.params = std::move(params);
    return c;
}

// A data command that reads the records whose `field` holds one of the page's keys.
inline CommandDef dataCommand(std::string name, std::string description, int32_t table, int16_t field,
                               std::string keyCode, std::vector<ParamInfo> params, std::vector<CalcColumn> calc = {},
                               CommandStep compute = nullptr) {
    CommandDef c;
    c.name = std::move(name);
    c.kind = CommandKind::Data;
    c.description = std::move(description);
    c.table = table;
    c.field = field;
    c.filters = {pageKeys(field)};
    c.keyCode = std::move(keyCode);
    c.params = std::move(params);
    c.calc = std::move(calc);
    c.compute = compute;
    c.infoPrefix = "norm.";
    return c;
}

// A command with a routine of its own.
inline CommandDef ownCommand(std::string name, CommandKind kind, std::string description, CommandRoutine run,
                              std::vector<ParamInfo> params = {}) {
    CommandDef c;
    c.name = std::move(name);
    c.kind = kind;
    c.description = std::move(description);
    c.run = run;
    c.params = std::move(params);
    return c;
}

}  // namespace quellon::modules
