// The launcher's custom URL protocol, through which web pages start it. UI thread.
#pragma once

namespace client {

// Makes sure the protocol of the launcher's region and service points at the launcher in the
// running executable's folder.
void registerUrlProtocol();

}  // namespace client
