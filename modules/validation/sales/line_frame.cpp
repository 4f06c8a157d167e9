// The frame the sales-line rules share: the row check, reads into a record
// buffer by search method and key, and the "blank or this value" filter.
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

void Validate::checkRow(int32_t row) {
    const Variant& l = lines.deref();
    if (!l.isArray() || l.array().dims() != 2 || row < 1 || row > l.array().ubound(1))
        fail("Row number is out of range");
}

void Validate::readBuffer(int32_t table, const Variant& filters_, std::string_view method, const Variant& keys) {
    Buffer& b = buffer(table);
    b.rec = Variant();
    b.rec = readOwn(table, filters_, b.cols, method, keys);
}

// The value goes as the library's exact literal: a code such as "*" or "A|B"
// must match itself only, never another record's code.
std::string Validate::blankOr(const Variant& value) {
    if (sales::isBlank(value)) return "''";
    return "''|" + lib().AsFilter(textOf(value));
}

}  // namespace quellon::modules
