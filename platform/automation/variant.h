#pragma once
// The value that crosses every automation boundary.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/automation/ref.h"

namespace quellon {

class SafeArray;

// The kinds of value, in the order of Variant's storage.
enum class VarType : uint8_t {
    Empty, Null, I2, I4, R4, R8, Currency, Date, Bool, Text, Error, Object, Bytes, Array, ByRef
};
const char* varTypeName(VarType t);

// 64-bit integer scaled by 10,000: four exact decimals.
struct Currency {
    int64_t scaled = 0;
    static constexpr int64_t scale = 10000;
    friend bool operator==(Currency, Currency) = default;
};

// OLE date: days since 1899-12-30, the time of day as the fraction.
struct Date {
    double value = 0;
    friend bool operator==(Date, Date) = default;
};

// An error code held as a value (a missing optional argument, for one).
struct ErrorCode {
    HRESULT code = 0;
    friend bool operator==(ErrorCode, ErrorCode) = default;
};

struct NullValue {
    friend bool operator==(NullValue, NullValue) = default;
};

using Bytes = std::vector<uint8_t>;

namespace detail {
// Shares its value until it is changed, so copies of big arrays stay cheap
// while behaving like deep copies.
template <class T>
class Cow {
public:
    explicit Cow(T v) : p_(std::make_shared<T>(std::move(v))) {}
    const T& get() const { return *p_; }
    T& mut() {
        if (p_.use_count() > 1) p_ = std::make_shared<T>(*p_);
        return *p_;
    }
    friend bool operator==(const Cow& a, const Cow& b) { return a.p_ == b.p_ || a.get() == b.get(); }

private:
    std::shared_ptr<T> p_;
};
}  // namespace detail

class Variant {
public:
    Variant() noexcept = default;
    Variant(NullValue) noexcept : v_(NullValue{}) {}
    Variant(int16_t v) noexcept : v_(v) {}
    Variant(int32_t v) noexcept : v_(v) {}
    Variant(float v) noexcept : v_(v) {}
    Variant(double v) noexcept : v_(v) {}
    Variant(Currency v) noexcept : v_(v) {}
    Variant(Date v) noexcept : v_(v) {}
    Variant(bool v) noexcept : v_(v) {}
    Variant(std::string v) noexcept : v_(std::move(v)) {}
    Variant(std::string_view v) : v_(std::string(v)) {}
    Variant(const char* v) : v_(std::string(v)) {}
    Variant(ErrorCode v) noexcept : v_(v) {}
    Variant(Ref<Object> v) noexcept : v_(std::move(v)) {}
    template <class T>
        requires std::is_convertible_v<T*, Object*>
    Variant(Ref<T> v) noexcept : v_(Ref<Object>(std::move(v))) {}
    Variant(Bytes v) : v_(detail::Cow<Bytes>(std::move(v))) {}
    Variant(SafeArray v);
    // Rejects the conversions that would silently pick the wrong kind.
    Variant(int64_t) = delete;
    Variant(uint32_t) = delete;
    Variant(void*) = delete;

    static Variant null() { return Variant(NullValue{}); }
    static Variant nothing() { return Variant(Ref<Object>()); }
    // A reference to the caller's variable: what the callee writes lands there.
    static Variant byRef(Variant& target) {
        Variant v;
        v.v_ = &target;
        return v;
    }
    // The "argument left out" marker of optional arguments.
    static Variant missing() { return Variant(ErrorCode{hr(0x80020004)}); }

    VarType type() const noexcept { return static_cast<VarType>(v_.index()); }
    bool isEmpty() const noexcept { return type() == VarType::Empty; }
    bool isNull() const noexcept { return type() == VarType::Null; }
    bool isText() const noexcept { return type() == VarType::Text; }
    bool isObject() const noexcept { return type() == VarType::Object; }
    bool isNothing() const noexcept;
    bool isArray() const noexcept { return type() == VarType::Array; }
    bool isBytes() const noexcept { return type() == VarType::Bytes; }
    bool isByRef() const noexcept { return type() == VarType::ByRef; }
    bool isMissing() const noexcept;
    bool isNumeric() const noexcept;

    // The value a by-reference variant points at (itself otherwise).
    Variant& deref() noexcept { return isByRef() ? *std::get<Variant*>(v_) : *this; }
    const Variant& deref() const noexcept { return isByRef() ? *std::get<Variant*>(v_) : *this; }

    // Direct access to a held kind; the wrong kind fails with DISP_E_TYPEMISMATCH.
    int16_t i2() const { return get<int16_t>(); }
    int32_t i4() const { return get<int32_t>(); }
    float r4() const { return get<float>(); }
    double r8() const { return get<double>(); }
    Currency currency() const { return get<Currency>(); }
    Date date() const { return get<Date>(); }
    bool boolean() const { return get<bool>(); }
    const std::string& text() const { return get<std::string>(); }
    HRESULT errorCode() const { return get<ErrorCode>().code; }
    const Ref<Object>& object() const { return get<Ref<Object>>(); }
    const Bytes& bytes() const { return get<detail::Cow<Bytes>>().get(); }
    Bytes& mutableBytes();
    const SafeArray& array() const;
    SafeArray& mutableArray();

    // Conversions by the automation rules (convert.cpp); by-reference values
    // convert what they point at.
    std::string toText() const&;
    // A temporary's own text (a call's result, mostly) is moved out, not copied.
    std::string toText() &&;
    int16_t toI2() const;
    int32_t toI4() const;
    float toR4() const;
    double toR8() const;
    Currency toCurrency() const;
    Date toDate() const;
    bool toBool() const;
    // Empty and Nothing give a null reference; other non-objects fail.
    Ref<Object> toObject() const;
    Variant changeType(VarType to) const;

    // Same kind and same value (arrays element by element, objects by identity).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    template <class T>
    const T& get() const {
        const Variant& d = deref();
        if (auto p = std::get_if<T>(&d.v_)) return *p;
        throwTypeMismatch(d.type());
    }
    [[noreturn]] static void throwTypeMismatch(VarType held);

    using Storage = std::variant<std::monostate, NullValue, int16_t, int32_t, float, double, Currency, Date, bool,
                                 std::string, ErrorCode, Ref<Object>, detail::Cow<Bytes>, detail::Cow<SafeArray>,
                                 Variant*>;
    Storage v_;
};

// An array of variants with one or two dimensions and any lower bounds.
class SafeArray {
public:
    struct Bound {
        int32_t lower = 0;
        int32_t count = 0;
        friend bool operator==(Bound, Bound) = default;
    };

    SafeArray() = default;
    // One dimension lower..upper (upper < lower gives no elements).
    static SafeArray vector(int32_t lower, int32_t upper);
    // Two dimensions: rows lower1..upper1, columns lower2..upper2.
    static SafeArray matrix(int32_t lower1, int32_t upper1, int32_t lower2, int32_t upper2);
    // One dimension, lower bound 0, holding the values.
    static SafeArray of(std::vector<Variant> values);

    int dims() const { return static_cast<int>(bounds_.size()); }
    const std::vector<Bound>& bounds() const { return bounds_; }
    // dim is 1-based as in the automation run time; out of range fails with DISP_E_BADINDEX.
    int32_t lbound(int dim = 1) const {
        if (dim < 1 || dim > dims()) badIndex();
        return bounds_[static_cast<size_t>(dim - 1)].lower;
    }
    int32_t ubound(int dim = 1) const {
        if (dim < 1 || dim > dims()) badIndex();
        const Bound& b = bounds_[static_cast<size_t>(dim - 1)];
        return b.lower + b.count - 1;
    }
    size_t size() const { return data_.size(); }

    // Index outside the bounds fails with DISP_E_BADINDEX, as does the wrong number of indexes.
    Variant& at(int32_t i) { return data_[offset(i)]; }
    const Variant& at(int32_t i) const { return data_[offset(i)]; }
    Variant& at(int32_t row, int32_t col);
    const Variant& at(int32_t row, int32_t col) const;

    // Row-major storage (the last index varies fastest).
    std::vector<Variant>& elements() { return data_; }
    const std::vector<Variant>& elements() const { return data_; }

    friend bool operator==(const SafeArray& a, const SafeArray& b);

private:
    // Read for every element of every row: inline, with the failures out of line.
    size_t offset(int32_t i) const {
        if (dims() != 1) wrongIndexCount();
        const int64_t k = static_cast<int64_t>(i) - bounds_[0].lower;
        if (k < 0 || k >= bounds_[0].count) badIndex();
        return static_cast<size_t>(k);
    }
    size_t offset(int32_t row, int32_t col) const;
    [[noreturn]] static void badIndex();
    [[noreturn]] static void wrongIndexCount();

    std::vector<Bound> bounds_;
    std::vector<Variant> data_;
};

inline Variant::Variant(SafeArray v) : v_(detail::Cow<SafeArray>(std::move(v))) {}
inline const SafeArray& Variant::array() const { return get<detail::Cow<SafeArray>>().get(); }

// Builds a one-dimensional array variant (lower bound 0).
Variant makeArray(std::vector<Variant> values);

}  // namespace quellon
