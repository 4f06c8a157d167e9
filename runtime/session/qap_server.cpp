// The QAp library's classes.
#include "platform/automation/factory.h"
#include "runtime/session/qap_session.h"
#include "runtime/session/session.h"

// Sets up the in-process server with the class infos of both session classes.
QUELLON_INPROC_SERVER(&TQApSession::staticClassInfo(), &TSession::staticClassInfo())
