/*
 * Reports, through the assertion handler, a static string whose text is empty or too big, quoting
 * the text and its capacity.
 */
#include "Foundation/StaticStringW.h"

namespace qz::detail {

void reportStaticStringTooBig(const char* expression, const std::string& text, unsigned capacity) {
  const std::string message = (FormattingA("String(%#) is empty or too big.(%#)."), text, capacity).toString();
  reportAssertion("각개발자", expression, message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
}

}  // namespace qz::detail
