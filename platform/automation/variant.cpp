/*
 * Implements the parts of Variant and SafeArray that the header leaves out of line. The Variant
 * members first go through deref(), so a by-reference value answers for its target, and then look
 * at the kind held. SafeArray keeps its bounds beside one flat list of elements, and
 * two-dimensional access passes through offset(), which turns checked indexes into a position in
 * that list.
 */
#include "platform/automation/variant.h"

#include "platform/automation/object.h"

namespace quellon {

const char* varTypeName(VarType t) {
    // The order must follow VarType, since the kind's number is the index. A number past the end
    // gives "?" instead of reading outside the table.
    static const char* const names[] = {"Empty", "Null",  "I2",     "I4",    "R4",    "R8",    "Currency", "Date",
                                        "Bool",  "Text",  "Error",  "Object", "Bytes", "Array", "ByRef"};
    auto i = static_cast<size_t>(t);
    return i < std::size(names) ? names[i] : "?";
}

void Variant::throwTypeMismatch(VarType held) {
    // Names the kind that was found, not the one wanted: asking a text for its i4() gives "Type
    // mismatch: the value is Text".
    throw AutomationError(DISP_E_TYPEMISMATCH, std::string("Type mismatch: the value is ") + varTypeName(held));
}

bool Variant::isNothing() const noexcept {
    const Variant& d = deref();
    auto p = std::get_if<Ref<Object>>(&d.v_);
    // True only for the object kind with a null reference; an Empty value has no such member and
    // gives false.
    return p && !*p;
}

bool Variant::isMissing() const noexcept {
    const Variant& d = deref();
    auto p = std::get_if<ErrorCode>(&d.v_);
    return p && p->code == DISP_E_PARAMNOTFOUND;
}

// Goes by the kind alone: a text such as "12" is not numeric and neither is a Date, but a Bool is.
bool Variant::isNumeric() const noexcept {
    switch (deref().type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Bool:
        return true;
    default:
        return false;
    }
}

Bytes& Variant::mutableBytes() {
    Variant& d = deref();
    // mut() first copies the block if another Variant shares it. Fetch the reference anew after
    // copying this Variant, because a write through an older one would reach the copy too.
    if (auto p = std::get_if<detail::Cow<Bytes>>(&d.v_)) return p->mut();
    throwTypeMismatch(d.type());
}

SafeArray& Variant::mutableArray() {
    Variant& d = deref();
    if (auto p = std::get_if<detail::Cow<SafeArray>>(&d.v_)) return p->mut();
    throwTypeMismatch(d.type());
}

bool operator==(const Variant& x, const Variant& y) {
    const Variant& a = x.deref();
    const Variant& b = y.deref();
    // Kinds are not converted, so 3 held as I2 differs from 3 held as I4; compareValues is the one
    // that compares across kinds.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case VarType::Bytes: return a.bytes() == b.bytes();
    case VarType::Array: return a.array() == b.array();
    // Identity, not content: two objects with the same state differ, while two Nothings are equal
    // because both pointers are null.
    case VarType::Object: return a.object().get() == b.object().get();
    default: return a.v_ == b.v_;
    }
}

// ---- SafeArray ----

SafeArray SafeArray::vector(int32_t lower, int32_t upper) {
    SafeArray a;
    // Both bounds count, so 1..3 gives 3 elements. With none, ubound() answers lower - 1. New
    // elements start as Empty.
    int32_t count = upper >= lower ? upper - lower + 1 : 0;
    a.bounds_ = {Bound{lower, count}};
    a.data_.resize(static_cast<size_t>(count));
    return a;
}

SafeArray SafeArray::matrix(int32_t lower1, int32_t upper1, int32_t lower2, int32_t upper2) {
    SafeArray a;
    int32_t rows = upper1 >= lower1 ? upper1 - lower1 + 1 : 0;
    int32_t cols = upper2 >= lower2 ? upper2 - lower2 + 1 : 0;
    a.bounds_ = {Bound{lower1, rows}, Bound{lower2, cols}};
    // Widened before multiplying, as the product of two 32-bit counts can exceed 32 bits.
    a.data_.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    return a;
}

SafeArray SafeArray::of(std::vector<Variant> values) {
    SafeArray a;
    // The size has to be read before the next line moves the values away.
    a.bounds_ = {Bound{0, static_cast<int32_t>(values.size())}};
    a.data_ = std::move(values);
    return a;
}

void SafeArray::badIndex() { throw AutomationError(DISP_E_BADINDEX, "Subscript out of range"); }

void SafeArray::wrongIndexCount() {
    // Shares its code with badIndex(), so callers can tell the two apart only by the text.
    throw AutomationError(DISP_E_BADINDEX, "Subscript out of range: wrong number of indexes");
}

size_t SafeArray::offset(int32_t row, int32_t col) const {
    if (dims() != 2) wrongIndexCount();
    // The subtraction is done in 64 bits, since a large index less a negative lower bound would
    // overflow 32.
    int64_t r = static_cast<int64_t>(row) - bounds_[0].lower;
    int64_t c = static_cast<int64_t>(col) - bounds_[1].lower;
    if (r < 0 || r >= bounds_[0].count || c < 0 || c >= bounds_[1].count)
        badIndex();
    // Whole rows are skipped first: with 3 columns, row 1 and column 1 counted from zero give 1 *
    // 3 + 1 = 4.
    return static_cast<size_t>(r * bounds_[1].count + c);
}

Variant& SafeArray::at(int32_t row, int32_t col) { return data_[offset(row, col)]; }
const Variant& SafeArray::at(int32_t row, int32_t col) const { return data_[offset(row, col)]; }

// Bounds are part of the value: 0..2 and 1..3 holding the same elements are not equal. Elements
// are compared as Variants, so nested arrays are followed down.
bool operator==(const SafeArray& a, const SafeArray& b) { return a.bounds_ == b.bounds_ && a.data_ == b.data_; }

Variant makeArray(std::vector<Variant> values) { return Variant(SafeArray::of(std::move(values))); }

}  // namespace quellon
