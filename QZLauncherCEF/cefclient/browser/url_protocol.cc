#include "QZLauncherCEF/cefclient/browser/url_protocol.h"

#include "QZLauncherCEF/cefclient/browser/unavailable_operation.h"

namespace client {

void registerUrlProtocol() { NoteUnavailableOperation("registerUrlProtocol"); }

}  // namespace client
