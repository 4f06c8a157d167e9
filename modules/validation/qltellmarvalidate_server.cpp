// The in-process server QLTellmarValidate: the validation module class.
#include "modules/validation/validate.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&quellon::modules::Validate::staticClassInfo())
