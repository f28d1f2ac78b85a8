// Making outside text safe for the logs: URLs without their user information, request headers
// without authorization lines, and control characters as visible escapes.
// Thread-safe: stateless.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// text with the user information ("user:password@") removed from every URL in it: after each
// "://" and, for an address without a scheme, at the start of the text. The host, port, path and
// query stay. Every URL written to a log, a trace or telemetry passes through here.
std::string redactUrlCredentials(std::string_view text);
std::wstring redactUrlCredentials(std::wstring_view text);

// A block of request or response header lines without its "Authorization" and
// "Proxy-Authorization" lines (names compared case-insensitively); other lines keep their bytes.
std::string dropAuthorizationHeaders(std::string_view headers);

// text with every control character (C0, DEL and C1) written as "\xNN", so that names from a server
// can neither break a log line nor drive a terminal.
std::wstring escapeControlChars(std::wstring_view text);

}  // namespace platform
