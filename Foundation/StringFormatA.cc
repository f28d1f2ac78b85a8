/*
 * Defines the argument operators of FormattingA, the narrow builder. Narrow text goes to the core
 * unchanged, and wide text is converted with convertUtf16ToLocale first. Null pointers are handed
 * to rejectNullArgument instead of being added. 64-bit integers are turned into text by
 * castToString in a 100-character stack buffer before being added.
 */
#include "Foundation/StringFormatA.h"

#include "Foundation/QZCast.h"
#include "Foundation/StringUtil.h"

namespace qz {

FormattingA& FormattingA::operator,(const char* text) {
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(text);
  return *this;
}

FormattingA& FormattingA::operator,(const wchar_t* text) {
  if (!text) _core.rejectNullArgument();
  else _core.addArgument(convertUtf16ToLocale(text));
  return *this;
}

FormattingA& FormattingA::operator,(const std::string& text) {
  _core.addArgument(text);
  return *this;
}

FormattingA& FormattingA::operator,(const std::wstring& text) {
  _core.addArgument(convertUtf16ToLocale(text));
  return *this;
}

FormattingA& FormattingA::operator,(std::int64_t value) {
  char buffer[100];
  castToString(buffer, 100, static_cast<long long>(value));
  _core.addArgument(buffer);
  return *this;
}

FormattingA& FormattingA::operator,(std::uint64_t value) {
  char buffer[100];
  castToString(buffer, 100, static_cast<unsigned long long>(value));
  _core.addArgument(buffer);
  return *this;
}

}  // namespace qz
