// The launcher's custom URL protocol, through which web pages start the companion launcher
// ("StonemarrowLauncher.exe" in the running executable's folder) with the link as its one argument.
// Each launcher window's start makes sure that the protocol of the launcher's region and service
// is registered with the desktop (Platform/UrlProtocolStore.h) and that its command points there.
// UI thread.
#pragma once

#include <filesystem>
#include <string>

namespace client {

// "lumenforge-smw-" + region + suffix: the region is "SEA" for COUNTRY "ID", else the COUNTRY
// text; the suffix is empty for SERVICE "LIVE", else "-" + SERVICE.
std::string UrlProtocolName();

// Registers the protocol for the companion launcher beside the running executable.
void registerUrlProtocol();
// The same for the companion launcher in `folder`.
void registerUrlProtocol(const std::filesystem::path& folder);

}  // namespace client
