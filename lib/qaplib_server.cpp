// The QApLib library's classes, as the registry and its loaders see them.
#include "lib/ftable.h"
#include "lib/htable.h"
#include "lib/http_views.h"
#include "lib/qapmessage.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&THTable::staticClassInfo(), &TFTable::staticClassInfo(), &THTTPRequest::staticClassInfo(),
                      &THTTPResponse::staticClassInfo(), &TQApMessage::staticClassInfo())
