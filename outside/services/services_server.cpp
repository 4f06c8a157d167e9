// The library of the four application service objects, as the registry and
// the application server's loader see it.
#include "outside/services/blob_storage.h"
#include "outside/services/log_manager.h"
#include "outside/services/template_manager.h"
#include "outside/services/text_manager.h"
#include "platform/automation/factory.h"

using namespace quellon::services;

QUELLON_INPROC_SERVER(&LogManager::staticClassInfo(), &TemplateManager::staticClassInfo(),
                      &TextManager::staticClassInfo(), &BlobStorage::staticClassInfo())
