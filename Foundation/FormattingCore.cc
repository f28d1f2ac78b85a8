/*
 * Parses a format into up to 64 pieces, each a literal optionally followed by an argument number,
 * stores argument texts in call order, and build() joins them. The piece list is taken from a
 * thread-local pool in the constructor and pushed back in the destructor. parse() clears every
 * piece first, because a reused list still holds an earlier builder's text. Malformed formats
 * raise assertion reports rather than failing.
 */
#include "Foundation/FormattingCore.h"

#include "Foundation/QZAssert.h"

namespace qz::detail {
namespace {

constexpr const char* kOwner = "각개발자";

template <typename Ch>
std::vector<std::unique_ptr<FormatPieceList<Ch>>>& threadPool() {
  thread_local std::vector<std::unique_ptr<FormatPieceList<Ch>>> pool;
  return pool;
}

template <typename Ch>
bool isDigit(Ch c) {
  return c >= '0' && c <= '9';
}

}  // namespace

template <typename Ch>
FormattingCore<Ch>::FormattingCore(const Ch* format) {
  auto& pool = threadPool<Ch>();
  if (pool.empty()) {
    _pieces = std::make_unique<FormatPieceList<Ch>>();
  } else {
    _pieces = std::move(pool.back());
    pool.pop_back();
  }
  if (!format) {
    reportAssertion(kOwner, "NULL != formatString", "반드시 존재해야 한다!", __FILE__, __PRETTY_FUNCTION__, __LINE__);
    // Parsing an empty format lets a null one build an empty string.
    static const Ch kEmpty[1] = {0};
    format = kEmpty;
  }
  parse(format);
}

template <typename Ch>
FormattingCore<Ch>::~FormattingCore() {
  if (_pieces) threadPool<Ch>().push_back(std::move(_pieces));
}

template <typename Ch>
void FormattingCore<Ch>::parse(const Ch* format) {
  FormatPieceList<Ch>& list = *_pieces;
  for (auto& piece : list) {
    piece.argumentNumber = -1;
    piece.literal.clear();
    piece.value.clear();
  }
  int current = 0;
  int lastArgument = -1;
  for (const Ch* ii = format; *ii; ++ii) {
    if (*ii != '%') {
      list[current].literal.push_back(*ii);
      continue;
    }
    const Ch next = ii[1];
    if (next == 0) {
      reportAssertion(kOwner, "0",
                      "%다음에는 뭔가 반드시 있어야 한다. %를 출력하고 싶으면 %%식으로 기술해야 한다!",
                      __FILE__, __PRETTY_FUNCTION__, __LINE__);
      return;
    }
    int number = -1;
    if (isDigit(next)) {
      ++ii;
      // At most two digits are read: %123 is argument 12 followed by the text 3.
      number = *ii - '0';
      if (isDigit(ii[1])) {
        ++ii;
        number = number * 10 + (*ii - '0');
      }
    } else if (next == '#') {
      ++ii;
      // Continues from the last placeholder: "%3 %#" uses arguments 3 and 4; a leading %# means 0.
      number = lastArgument + 1;
    } else if (next == '%') {
      ++ii;
      list[current].literal.push_back('%');
      continue;
    } else {
      reportAssertion(kOwner, "L'%' == *ii",
                      "%다음에는 숫자/#/%중 하나가 와야한다. 버그일 수 있다. 검토해라!", __FILE__,
                      __PRETTY_FUNCTION__, __LINE__);
      // An unknown character after % stays as text without the %: %x gives x.
      ++ii;
      list[current].literal.push_back(*ii);
      continue;
    }
    // For example, %70 yields the text 0.
    if (number >= kFormatPieceCount) {  // no placeholder: keep its last character as text
      list[current].literal.push_back(*ii);
      continue;
    }
    // A 64th placeholder and all text after it are dropped.
    if (current == kFormatPieceCount - 1) {
      // The last entry must stay free for the trailing literal.
      if (ii[1] != 0)
        reportAssertion(kOwner, "L'\\0' == *(ii + 1)", "인수가 너무 많다!", __FILE__, __PRETTY_FUNCTION__, __LINE__);
      return;
    }
    // Numbers pick value slots, not pieces: piece 0 may print argument 5.
    list[current].argumentNumber = static_cast<std::int16_t>(number);
    lastArgument = number;
    ++current;
  }
}

template <typename Ch>
void FormattingCore<Ch>::addArgument(std::basic_string<Ch> text) {
  if (_count >= kFormatPieceCount) {
    reportAssertion(kOwner, "argumentCount < 64", "인수가 64개를 넘었다. 넘친 인수는 버린다.", __FILE__,
                    __PRETTY_FUNCTION__, __LINE__);
    return;
  }
  (*_pieces)[static_cast<size_t>(_count)].value = std::move(text);
  ++_count;
}

template <typename Ch>
void FormattingCore<Ch>::rejectNullArgument() {
  reportAssertion(kOwner, "NULL != argument", "인수가 NULL이다. 저장하지 않는다.", __FILE__, __PRETTY_FUNCTION__,
                  __LINE__);
}

template <typename Ch>
std::basic_string<Ch> FormattingCore<Ch>::build() const {
  const FormatPieceList<Ch>& list = *_pieces;
  std::basic_string<Ch> result;
  result.reserve(512);
  // The first piece without a number ends the text, so its literal is the trailing one.
  for (const auto& piece : list) {
    result += piece.literal;
    if (piece.argumentNumber < 0) break;
    // A number with no stored argument adds nothing, since parse cleared every value.
    result += list[static_cast<size_t>(piece.argumentNumber)].value;
  }
  return result;
}

template class FormattingCore<wchar_t>;
template class FormattingCore<char>;

}  // namespace qz::detail
