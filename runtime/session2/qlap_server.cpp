// The QLAp library's classes.
#include "platform/automation/factory.h"
#include "runtime/session2/comp_table.h"
#include "runtime/session2/qlap_session2.h"

// Hands the in-process server macro the class infos of session, table and tree data.
QUELLON_INPROC_SERVER(&TQLApSession2::staticClassInfo(), &qlap::TCompTable::staticClassInfo(), &qlap::TCompTreeData::staticClassInfo())
