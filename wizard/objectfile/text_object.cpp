/*
 * Renders table and form descriptions as lines of a fixed-column text format. tableLines and
 * formLines run the same course: appendHead opens the object and writes its properties, the fields
 * and keys or the controls follow, and appendCode adds the code section before the closing brace.
 * The builders work on lines without line ends, which joinObjects adds. They share no state, but
 * the column numbers in them follow from the cell widths, so the two must change together.
 */
#include "wizard/objectfile/text_object.h"

namespace quellon::wizard::objectfile {
namespace {

std::string spaces(size_t n) { return std::string(n, ' '); }

// The text left-aligned in a cell of the width (never cut).
std::string cell(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + spaces(width - text.size());
}

std::string cell(int number, size_t width) { return cell(std::to_string(number), width); }

// "Name=BEGIN" at the column, the statements two columns right of the "B",
// "END;" under the "B".
std::vector<std::string> triggerLines(const Property& p, int column) {
    std::vector<std::string> out;
    // For the name "OnRun" at column 4 this is 4 + 5 + 1 = 10, so level 0 statements start at 12,
    // level 1 at 14 and "END;" at 10.
    const size_t begin = column + p.name.size() + 1;
    out.push_back(spaces(column) + p.name + "=BEGIN");
    for (const Property::Statement& s : p.trigger)
        out.push_back(s.text.empty() ? std::string() : spaces(begin + 2 + 2 * s.level) + s.text);
    out.push_back(spaces(begin) + "END;");
    return out;
}

// Properties that stand one under the other at a column, the first possibly on
// the line before: every one but the last ends with ";", the last with " }".
void appendListed(std::vector<std::string>& out, std::string first, const std::vector<std::string>& properties,
                  size_t column) {
    for (size_t i = 0; i < properties.size(); ++i) {
        std::string text = properties[i] + (i + 1 < properties.size() ? ";" : " }");
        // The head goes to the first property alone; an empty head gives that property an indented
        // line like the others.
        if (i == 0 && !first.empty()) out.push_back(first + text);
        else out.push_back(spaces(column) + text);
    }
}

void appendCode(std::vector<std::string>& out, const CodeSpec& code) {
    out.push_back("  CODE");
    out.push_back("  {");
    if (!code.variables.empty()) {
        out.push_back("    VAR");
        for (const std::string& v : code.variables) out.push_back("      " + v + ";");
    }
    out.emplace_back();
    for (const auto& procedure : code.procedures) {
        for (const CodeLine& l : procedure) out.push_back(l.text.empty() ? std::string() : spaces(l.column) + l.text);
        out.emplace_back();
    }
    // The main block is written empty, since CodeSpec carries just variables and procedures.
    out.push_back("    BEGIN");
    out.push_back("    END.");
    out.push_back("  }");
}

void appendHead(std::vector<std::string>& out, const std::string& kind, const std::string& number,
                const std::string& name, const std::vector<Property>& properties) {
    out.push_back("OBJECT " + kind + " " + number + " " + name);
    out.push_back("{");
    out.push_back("  OBJECT-PROPERTIES");
    out.push_back("  {");
    out.push_back("  }");
    out.push_back("  PROPERTIES");
    out.push_back("  {");
    for (const Property& p : properties) {
        for (std::string& l : propertyLines(p, 4)) out.push_back(std::move(l));
        // A trigger is followed by an empty line, even as the last property.
        if (p.isTrigger()) out.emplace_back();
    }
    out.push_back("  }");
}

}  // namespace

Property plain(std::string name, std::string value) { return Property{std::move(name), std::move(value), {}}; }

// With no statements the result does not count as a trigger, and propertyLines writes it as
// "Name=;".
Property trigger(std::string name, std::vector<Property::Statement> statements) {
    return Property{std::move(name), {}, std::move(statements)};
}

std::vector<std::string> propertyLines(const Property& p, int column) {
    if (p.isTrigger()) return triggerLines(p, column);
    return {spaces(column) + p.name + "=" + p.value + ";"};
}

std::vector<std::string> fieldLines(const FieldSpec& f) {
    // The cells and separators put the type at column 36 (6 + 4 + 5 + 20 + 1). A longer number or
    // name is not cut but shifts the rest to the right.
    std::string line = "    { " + cell(f.no, 4) + ";   ;" + cell(f.name, 20) + ";" + f.type;
    if (f.properties.empty()) return {cell(line, 50) + " }"};
    std::vector<std::string> out;
    // A type of 6 characters gives 42, padded to 50, so the first property follows the ";" at
    // column 51. Past 50 it would be out of line, so the head then stands alone with the
    // properties below it.
    if (line.size() <= 50) {
        appendListed(out, cell(line, 50) + ";", f.properties, 51);
    } else {
        out.push_back(line + ";");
        appendListed(out, {}, f.properties, 51);
    }
    return out;
}

// The lead takes 10 characters, so up to 40 characters of field names keep the closing brace at
// the same column.
std::string keyLine(const std::string& fields) { return cell("    {    ;" + fields, 50) + " }"; }

std::vector<std::string> controlLines(const ControlSpec& c) {
    // The head is 6 + 4 + 1 + 13 + 1 + 4 * 6 = 49 characters long when no cell overflows; the 49
    // used below for properties must match it.
    const std::string head = "    { " + cell(c.id, 4) + ";" + cell(c.type, 13) + ";" + cell(c.x, 5) + ";" +
                             cell(c.y, 5) + ";" + cell(c.width, 5) + ";" + cell(c.height, 5) + ";";
    std::vector<std::string> out;
    if (c.menu.empty()) {
        appendListed(out, head, c.properties, 49);
        return out;
    }
    std::vector<std::string> properties = c.properties;
    for (size_t i = 0; i < properties.size(); ++i)
        out.push_back((i == 0 ? head : spaces(49)) + properties[i] + ";");
    // The head must be written once: before the first property, or here when there are none.
    out.push_back((properties.empty() ? head : spaces(49)) + "Menu=MENUITEMS");
    out.push_back(spaces(49) + "{");
    for (const MenuItem& item : c.menu) {
        out.push_back(spaces(51) + "{ ID=" + std::to_string(item.id) + ";");
        for (size_t i = 0; i < item.properties.size(); ++i) {
            const Property& p = item.properties[i];
            const bool last = i + 1 == item.properties.size();
            if (p.isTrigger()) {
                for (std::string& l : triggerLines(p, 53)) out.push_back(std::move(l));
                // The trigger's own lines end with "END;", so the item's closing brace needs a
                // separate line.
                if (last) out.push_back(spaces(61) + "}");
            } else {
                out.push_back(spaces(53) + p.name + "=" + p.value + (last ? " }" : ";"));
            }
        }
    }
    out.push_back(spaces(49) + "}");
    // This second brace closes the control, the one above it the menu.
    out.push_back(spaces(50) + "}");
    return out;
}

std::vector<std::string> tableLines(const TableSpec& t) {
    std::vector<std::string> out;
    appendHead(out, "Table", t.number, t.name, t.properties);
    out.push_back("  FIELDS");
    out.push_back("  {");
    for (const FieldSpec& f : t.fields)
        for (std::string& l : fieldLines(f)) out.push_back(std::move(l));
    out.push_back("  }");
    out.push_back("  KEYS");
    out.push_back("  {");
    for (const std::string& k : t.keys) out.push_back(keyLine(k));
    out.push_back("  }");
    appendCode(out, t.code);
    out.push_back("}");
    return out;
}

std::vector<std::string> formLines(const FormSpec& f) {
    std::vector<std::string> out;
    appendHead(out, "Form", f.number, f.name, f.properties);
    out.push_back("  CONTROLS");
    out.push_back("  {");
    for (const ControlSpec& c : f.controls)
        for (std::string& l : controlLines(c)) out.push_back(std::move(l));
    out.push_back("  }");
    appendCode(out, f.code);
    out.push_back("}");
    return out;
}

std::string joinObjects(const std::vector<std::vector<std::string>>& objects) {
    std::string text;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The line before has its own CR LF, so one more makes the empty line; none is added after
        // the last object.
        if (i > 0) text += "\r\n";
        for (const std::string& line : objects[i]) {
            text += line;
            text += "\r\n";
        }
    }
    return text;
}

}  // namespace quellon::wizard::objectfile
