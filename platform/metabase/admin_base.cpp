#include "platform/metabase/admin_base.h"

namespace quellon::metabase {

// Defined here so that the interface has one identity in every deliverable.
AdminBase::~AdminBase() = default;

}  // namespace quellon::metabase
