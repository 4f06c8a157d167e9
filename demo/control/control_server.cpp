// The demo's page controller, as the registry and its loaders see it.
#include "demo/control/favourite_caption.h"
#include "demo/control/order_form.h"
#include "demo/control/page_control.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&TPageControl::staticClassInfo(), &TOrderForm::staticClassInfo(),
                      &TFavouriteCaption::staticClassInfo())
