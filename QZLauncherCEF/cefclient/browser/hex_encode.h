// Bytes as hexadecimal text. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace client {

// Each byte as two lower-case hexadecimal digits; at most the first 1023 bytes are encoded.
std::string HexEncodeBytes(std::size_t length, const std::uint8_t* bytes);

}  // namespace client
