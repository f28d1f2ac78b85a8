#include "Foundation/StringFormat.h"

#include "Foundation/QZCast.h"
#include "Foundation/StringUtil.h"

namespace qz {

Formatting& Formatting::operator,(const wchar_t* text) {
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(text);
  return *this;
}

Formatting& Formatting::operator,(const char* text) {
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(convertLocaleToUtf16(text));
  return *this;
}

Formatting& Formatting::operator,(const std::string& text) {
  _core.addArgument(convertLocaleToUtf16(text));
  return *this;
}

Formatting& Formatting::operator,(const std::wstring& text) {
  _core.addArgument(text);
  return *this;
}

Formatting& Formatting::operator,(std::int64_t value) {
  wchar_t buffer[100];
  castToString(buffer, 100, static_cast<long long>(value));
  _core.addArgument(buffer);
  return *this;
}

Formatting& Formatting::operator,(std::uint64_t value) {
  wchar_t buffer[100];
  castToString(buffer, 100, static_cast<unsigned long long>(value));
  _core.addArgument(buffer);
  return *this;
}

}  // namespace qz
