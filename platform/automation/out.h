#pragma once
// By-reference parameters of automation members. A member that takes Out<T>
// writes its answer there; when the caller left a trailing Out<T> out, that
// answer becomes the call's result.
#include <optional>

#include "platform/automation/variant.h"

namespace quellon {

template <class T>
class Out {
public:
    explicit Out(Variant* target) noexcept : target_(target) {}
    Out& operator=(T value) {
        *target_ = Variant(std::move(value));
        return *this;
    }
    Variant& variant() noexcept { return *target_; }

private:
    Variant* target_;
};

template <>
class Out<Variant> {
public:
    explicit Out(Variant* target) noexcept : target_(target) {}
    Out& operator=(Variant value) {
        *target_ = std::move(value);
        return *this;
    }
    Variant& variant() noexcept { return *target_; }

private:
    Variant* target_;
};

// Reads the caller's value and may write a new one.
template <class T>
class InOut : public Out<T> {
public:
    explicit InOut(Variant* target) noexcept : Out<T>(target) {}
    using Out<T>::operator=;
    const Variant& value() noexcept { return this->variant(); }
};

}  // namespace quellon
