// The in-process server ISCNav20: the e-shop's module classes.
#include "modules/shop/shop_classes.h"
#include "platform/automation/factory.h"

// These pointers lead to function statics, so they stay valid while the server is loaded. A
// further class needs its own line here.
QUELLON_INPROC_SERVER(&quellon::modules::shop::Login::staticClassInfo(), &quellon::modules::shop::Orders::staticClassInfo(),
                      &quellon::modules::shop::Invoices::staticClassInfo(),
                      &quellon::modules::shop::Catalog::staticClassInfo(),
                      &quellon::modules::shop::Basket::staticClassInfo())
