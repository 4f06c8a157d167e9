// The NetDataComp library's classes, as the registry and its loaders see them.
#include "components/data/cbrowse.h"
#include "components/data/ccell.h"
#include "components/data/cdetail.h"
#include "components/data/cdetailrow.h"
#include "components/data/ckeyset.h"
#include "components/data/cnavigator.h"
#include "components/data/crow.h"
#include "platform/automation/factory.h"

// Lists the class description of each component this library serves, as the address of what
// staticClassInfo() returns. A new component class needs its header included above and its own
// entry here.
QUELLON_INPROC_SERVER(&TCKeySet::staticClassInfo(), &TCNavigatorPanel::staticClassInfo(), &TCRow::staticClassInfo(),
                      &TCHeaderRow::staticClassInfo(), &TCBrowse::staticClassInfo(), &TCCell::staticClassInfo(),
                      &TCDetailRow::staticClassInfo(), &TCDetail::staticClassInfo())
