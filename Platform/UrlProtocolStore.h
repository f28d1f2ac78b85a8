// Registering a custom URL protocol (scheme) with the desktop, in place of the registry keys of a
// URL protocol. The Linux store is the XDG way:
// - one desktop entry per protocol, "<protocol>.desktop" in $XDG_DATA_HOME/applications (default
//   ~/.local/share/applications), hidden from menus, whose MimeType is
//   x-scheme-handler/<protocol> (also in lower case, the form browsers look schemes up in) and
//   whose Exec line is the protocol's command;
// - the entry made the default handler of those types in [Default Applications] of
//   $XDG_CONFIG_HOME/mimeapps.list (default ~/.config/mimeapps.list); every other line of that file
//   stays as it was.
// Every file is replaced atomically (a symbolic link to mimeapps.list keeps pointing at the file,
// which is replaced); missing folders are created (mode 0700). A name that is not a URL scheme is
// refused by every function, so it can never leave the applications folder or add lines.
// Thread-safe: no state of its own; two processes writing the same files at once may lose one
// of their changes, never the files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A letter, then letters, digits, '+', '-' or '.' (at most 255 characters).
bool isValidUrlProtocolName(std::string_view protocol);

// The command that runs `program` with the opened URL as its one and only argument: the program
// quoted and escaped as the desktop-entry rules require, then the URL's field code.
std::string urlProtocolCommandFor(const std::filesystem::path& program);

// The protocol's entry file (empty for an invalid name or without a data folder).
std::filesystem::path urlProtocolEntryPath(const std::string& protocol);

// The protocol's current command. False when there is none: no entry, no Exec line, unreadable.
bool readUrlProtocolCommand(const std::string& protocol, std::string& command);

// Sets the command of the protocol's existing entry (it does not create one). False when the entry
// is missing or cannot be written; `error` then says why.
bool writeUrlProtocolCommand(const std::string& protocol, const std::string& command, std::string* error);

// Creates the protocol's entry without a command and makes it the protocol's default handler.
// False when either file cannot be written (`error` says which and why); a mimeapps.list that
// exists but cannot be read is left alone.
bool createUrlProtocolEntry(const std::string& protocol, std::string* error);

}  // namespace platform
