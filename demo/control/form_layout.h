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

    int32_t table = 0, lineTable = 0, docType = 0;
    std::vector<FormField> fields, lineFields;
    // The rules read more of the record than the form shows: the template
    // names what is loaded and kept beside the fields shown.
    std::vector<int32_t> loadFields, lineLoadFields;
    std::vector<int32_t> partnerFields;  // header fields whose rules take no lines
    std::vector<int32_t> nonNegative;    // line fields that take no value below 0
    int32_t markField = 0;               // the field that marks a document for posting; 0 when none is set up

    bool customer() const { return table == CustomerTable; }
    // The field that holds the record's number.
    int32_t numberField() const { return customer() ? 1 : 3; }
    // A field of the record's key, shown and never posted.
    bool keyField(int32_t no) const { return no == 1 || (!customer() && no == 3); }
};
