#pragma once
// What an order form's tag fixes: the ERP table it edits and that of its lines,
// the fields shown and those loaded beside them for the rules, and the fields
// whose rules want particular care. Read once at the form's start, then only read.
#include <cstdint>
#include <string>
#include <vector>

struct FormField {
    int32_t no;
    std::string caption;
    // An option field's captions by value: the box is a list of them, the ERP keeps the number.
    std::vector<std::string> options = {};
};

struct FormLayout {
    // The customer table: a record of its own, without a document type or lines.
    static constexpr int32_t CustomerTable = 18;
    // The field that numbers a document's lines.
    static constexpr int32_t LineNoField = 4;
    // The ERP's hidden field of every table that holds its record's version: read with the record,
    // and written with it, so that the write lands only while the ERP still holds that version.
    static constexpr int32_t VersionField = 2000000000;

    int32_t table = 0, lineTable = 0, docType = 0;
    std::vector<FormField> fields, lineFields;
    // The rules read more of the record than the form shows: the template
    // names what is loaded and kept beside the fields shown.
    std::vector<int32_t> loadFields, lineLoadFields;
    std::vector<int32_t> partnerFields;  // header fields whose rules take no lines
    std::vector<int32_t> nonNegative;    // line fields that take no value below 0
    // The header field that the ERP marks a document to be posted in (Table<n>ToProcessField of the
    // init file); 0 where it names none.
    int32_t markField = 0;

    bool customer() const { return table == CustomerTable; }
    // The field that holds the record's number.
    int32_t numberField() const { return customer() ? 1 : 3; }
    // A field of the record's key, shown and never posted.
    bool keyField(int32_t no) const { return no == 1 || (!customer() && no == 3); }
};
