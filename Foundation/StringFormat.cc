/*
 * Defines the argument operators of BasicFormatting for both character widths and instantiates
 * both widths here, so the header's extern template declarations link to these definitions. Text
 * of either width goes through inWidth, which passes same-width text through unchanged and
 * converts the other width first. Null pointers are handed to the core's rejectNullArgument
 * instead of being added. Integers arrive widened to 64 bits by the header's template and are
 * turned into text by castToString in a stack buffer. Each operator returns the builder, so comma
 * chains continue.
 */
#include "Foundation/StringFormat.h"

#include "Foundation/QZCast.h"
#include "Foundation/StringUtil.h"

namespace qz {

namespace {

// Text of either width in the builder's width (through the locale code page, UTF-8 here).
template <typename Ch>
std::basic_string<Ch> inWidth(const std::wstring& text) {
  // if constexpr discards the other branch, so a wide builder takes a wide string as it is and a
  // narrow builder gets convertUtf16ToLocale's result.
  if constexpr (std::is_same_v<Ch, wchar_t>) return text;
  else return convertUtf16ToLocale(text);
}
template <typename Ch>
std::basic_string<Ch> inWidth(const std::string& text) {
  if constexpr (std::is_same_v<Ch, char>) return text;
  else return convertLocaleToUtf16(text);
}

}  // namespace

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(const wchar_t* text) {
  // A null pointer does not become an empty argument: addArgument is not called, and the core
  // learns of it through rejectNullArgument.
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(inWidth<Ch>(std::wstring(text)));
  return *this;
}

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(const char* text) {
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(inWidth<Ch>(std::string(text)));
  return *this;
}

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(const std::string& text) {
  _core.addArgument(inWidth<Ch>(text));
  return *this;
}

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(const std::wstring& text) {
  _core.addArgument(inWidth<Ch>(text));
  return *this;
}

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(std::int64_t value) {
  // 100 characters hold any 64-bit value with its sign and terminator, which needs at most 21.
  Ch buffer[100];
  castToString(buffer, 100, static_cast<long long>(value));
  _core.addArgument(buffer);
  return *this;
}

template <typename Ch>
BasicFormatting<Ch>& BasicFormatting<Ch>::operator,(std::uint64_t value) {
  Ch buffer[100];
  castToString(buffer, 100, static_cast<unsigned long long>(value));
  _core.addArgument(buffer);
  return *this;
}

// Explicit instantiations of both widths, matching the extern declarations in the header.
template class BasicFormatting<wchar_t>;
template class BasicFormatting<char>;

}  // namespace qz
