/*
 * Declares the shop's module classes through one macro, so they share the same shape: a
 * constructor, a static class description, and a virtual classInfo that returns that same
 * description.
 */
#pragma once
// The module classes of ISCNav20 (Login, Orders, Invoices, Catalog, Basket)
// and of ISCNav20a (Default).
#include "modules/shop/shop_module.h"

namespace quellon::modules::shop {

// The constructor and staticClassInfo are only declared here; each class needs both defined in a
// source file.
#define QUELLON_SHOP_CLASS(Name)                                                   \
    class Name final : public ShopModule {                                         \
    public:                                                                        \
        Name();                                                                    \
        static const ClassInfo& staticClassInfo();                                 \
        const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); } \
    };

QUELLON_SHOP_CLASS(Login)
QUELLON_SHOP_CLASS(Orders)
QUELLON_SHOP_CLASS(Invoices)
QUELLON_SHOP_CLASS(Catalog)
QUELLON_SHOP_CLASS(Basket)
QUELLON_SHOP_CLASS(Default)

#undef QUELLON_SHOP_CLASS

}  // namespace quellon::modules::shop
