/*
 * Implements printf-style formatting into wide strings or UTF-8 strings. run walks the format,
 * gathers literal text and hands each conversion to parseSpec, which fills a Spec from flags,
 * width, precision and length prefixes in C's and Microsoft's forms plus 'q'. Numbers are rebuilt
 * as a narrow printf specification and printed by snprintf inside a C-locale scope. Strings and
 * characters go through this program's own UTF-8 codec to match the sink's width. The buffer
 * variants format in full first, then copy a possibly cut result into the caller's array.
 */
#include "Platform/WideFormat.h"

#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "Platform/TextCodec.h"

namespace platform {
namespace {

// Keeps this thread in the "C" locale while numbers are printed, so a process-wide setlocale
// (as GUI toolkits do) never changes the decimal point of our texts.
class CLocaleScope {
 public:
  // The C locale object is made once for the process and never freed; uselocale switches only the
  // calling thread, and the destructor puts back whatever that thread had.
  CLocaleScope() {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    previous_ = uselocale(cLocale);
  }
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// BigL is 'L' for long double; I64 and I32 are the Microsoft prefixes, and a bare 'I' maps to Z.
enum class Length { None, HH, H, L, LL, Z, J, T, BigL, I64, I32 };

struct Spec {
  std::string flags;
  int width = -1;  // -1: none
  int precision = -1;
  Length length = Length::None;
  bool forceWide = false;    // 'l' or 'w' on s/c
  bool forceNarrow = false;  // 'h' on s/c
  char conversion = 0;
};

// Output sinks: text arrives either wide or as UTF-8 bytes and is stored in the sink's own width.
struct WideSink {
  std::wstring out;
  void appendWide(std::wstring_view s) { out.append(s); }
  void appendNarrow(std::string_view s) { out.append(utf8ToWide(s)); }
  // Widens byte by byte, which suits the ASCII text that numbers print as.
  void appendAscii(std::string_view s) { out.append(s.begin(), s.end()); }
  void pad(size_t n, char c) { out.append(n, static_cast<wchar_t>(c)); }
};
struct NarrowSink {
  std::string out;
  void appendWide(std::wstring_view s) { out.append(wideToUtf8(s)); }
  void appendNarrow(std::string_view s) { out.append(s); }
  void appendAscii(std::string_view s) { out.append(s); }
  void pad(size_t n, char c) { out.append(n, c); }
};

template <typename Ch>
int readNumber(const Ch*& p) {
  // Each step is capped at 1 << 20 (1048576), so "%99999999d" pads to 1048576 characters and the
  // int cast cannot overflow.
  long long n = 0;
  while (*p >= '0' && *p <= '9') {
    n = std::min<long long>(n * 10 + (*p - '0'), 1 << 20);  // bounded: no absurd paddings
    ++p;
  }
  return static_cast<int>(n);
}

// Parses the conversion after '%' (flags, width, precision, length, type). Returns false when the
// format ends inside it.
template <typename Ch>
bool parseSpec(const Ch*& p, Spec& spec, va_list* args) {
  while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') spec.flags.push_back(static_cast<char>(*p++));
  // A negative '*' width means left alignment with its magnitude; INT32_MIN, whose negation would
  // overflow int, takes the cap at once.
  if (*p == '*') {
    ++p;
    spec.width = va_arg(*args, int);
    if (spec.width < 0) {
      spec.flags.push_back('-');
      spec.width = spec.width == INT32_MIN ? (1 << 20) : -spec.width;
    }
    spec.width = std::min(spec.width, 1 << 20);
  } else if (*p >= '0' && *p <= '9') {
    spec.width = readNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      spec.precision = va_arg(*args, int);
      // A negative '*' precision counts as none, as in C.
      if (spec.precision < 0) spec.precision = -1;
      spec.precision = std::min(spec.precision, 1 << 20);
    } else {
      spec.precision = readNumber(p);
    }
  }
  // Prefixes may repeat and combine; each sets its own mark, so the last length wins, while 'h'
  // and 'l' or 'w' also steer s and c toward narrow or wide.
  for (;;) {
    if (*p == 'h') {
      spec.forceNarrow = true;
      if (p[1] == 'h') {
        spec.length = Length::HH;
        p += 2;
      } else {
        spec.length = Length::H;
        ++p;
      }
    } else if (*p == 'l') {
      spec.forceWide = true;
      if (p[1] == 'l') {
        spec.length = Length::LL;
        p += 2;
      } else {
        spec.length = Length::L;
        ++p;
      }
    } else if (*p == 'w') {
      spec.forceWide = true;
      ++p;
    } else if (*p == 'L') {
      spec.length = Length::BigL;
      ++p;
    } else if (*p == 'z') {
      spec.length = Length::Z;
      ++p;
    } else if (*p == 'j') {
      spec.length = Length::J;
      ++p;
    } else if (*p == 't') {
      spec.length = Length::T;
      ++p;
    } else if (*p == 'q') {
      spec.length = Length::LL;
      ++p;
    } else if (*p == 'I') {
      // I64 and I32 need all three characters; a bare 'I' is size_t-sized.
      if (p[1] == '6' && p[2] == '4') {
        spec.length = Length::I64;
        p += 3;
      } else if (p[1] == '3' && p[2] == '2') {
        spec.length = Length::I32;
        p += 3;
      } else {
        spec.length = Length::Z;
        ++p;
      }
    } else {
      break;
    }
  }
  // A format that ends after the prefixes has no conversion character.
  if (*p == 0) return false;
  spec.conversion = static_cast<char>(*p++);
  return true;
}

// Rebuilds a narrow printf specification: flags "-0", width 8 and precision 2 with "ll" and 'd'
// give "%-08.2lld".
std::string numberSpec(const Spec& spec, const char* lengthText, char conversion) {
  std::string s = "%" + spec.flags;
  if (spec.width >= 0) s += std::to_string(spec.width);
  if (spec.precision >= 0) s += "." + std::to_string(spec.precision);
  s += lengthText;
  s.push_back(conversion);
  return s;
}

// Formats with snprintf under the C locale. A result that fits the 128-byte stack buffer is copied
// out; a longer one is printed again into a string of the exact size. An encoding error gives
// empty text.
template <typename T>
std::string printNumber(const std::string& fmt, T value) {
  CLocaleScope cLocale;
  char small[128];
  const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // n + 1 leaves room for the terminator snprintf writes; the resize drops it.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt.c_str(), value);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string formatInteger(const Spec& spec, va_list* args) {
  const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
  // 'i' is printed as 'd'; 'u', 'x', 'X' and 'o' read an unsigned argument.
  const char conv = spec.conversion == 'i' ? 'd' : spec.conversion;
  switch (spec.length) {
    // ll, q, I64 and j all read a long long-sized argument and print it with "ll".
    case Length::LL:
    case Length::I64:
    case Length::J:
      return isSigned ? printNumber(numberSpec(spec, "ll", conv), va_arg(*args, long long))
                      : printNumber(numberSpec(spec, "ll", conv), va_arg(*args, unsigned long long));
    case Length::L:
      return isSigned ? printNumber(numberSpec(spec, "l", conv), va_arg(*args, long))
                      : printNumber(numberSpec(spec, "l", conv), va_arg(*args, unsigned long));
    case Length::Z:
    case Length::T:
      // z, t and a bare 'I' read ptrdiff_t when signed and size_t when unsigned, widened to the
      // long long types to match "ll".
      return isSigned ? printNumber(numberSpec(spec, "ll", conv), static_cast<long long>(va_arg(*args, ptrdiff_t)))
                      : printNumber(numberSpec(spec, "ll", conv), static_cast<unsigned long long>(va_arg(*args, size_t)));
    case Length::HH:
      // Char and short arguments arrive promoted to int, so they are read as int and cut back: 300
      // with %hhd prints 44, and 70000 with %hd prints 4464.
      return isSigned ? printNumber(numberSpec(spec, "", conv), static_cast<int>(static_cast<signed char>(va_arg(*args, int))))
                      : printNumber(numberSpec(spec, "", conv), static_cast<unsigned>(static_cast<unsigned char>(va_arg(*args, unsigned))));
    case Length::H:
      return isSigned ? printNumber(numberSpec(spec, "", conv), static_cast<int>(static_cast<short>(va_arg(*args, int))))
                      : printNumber(numberSpec(spec, "", conv), static_cast<unsigned>(static_cast<unsigned short>(va_arg(*args, unsigned))));
    default:
      return isSigned ? printNumber(numberSpec(spec, "", conv), va_arg(*args, int))
                      : printNumber(numberSpec(spec, "", conv), va_arg(*args, unsigned));
  }
}

std::string formatFloat(const Spec& spec, va_list* args) {
  // 'L' reads long double; every other float conversion reads double, as float arguments are
  // promoted.
  if (spec.length == Length::BigL) return printNumber(numberSpec(spec, "L", spec.conversion), va_arg(*args, long double));
  return printNumber(numberSpec(spec, "", spec.conversion), va_arg(*args, double));
}

// Appends text with the width and the '-' flag applied; `length` is the text's length in
// characters of the sink.
template <typename Sink, typename Append>
void padded(Sink& sink, const Spec& spec, size_t length, Append append) {
  // Pads with blanks only, before the text or after it with '-'; the '0' flag does nothing here.
  // Width counts characters of the sink: "%5ls" of L"é" into a narrow sink is two UTF-8 bytes plus
  // three blanks.
  const bool left = spec.flags.find('-') != std::string::npos;
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t fill = width > length ? width - length : 0;
  if (!left) sink.pad(fill, ' ');
  append();
  if (left) sink.pad(fill, ' ');
}

template <typename Sink>
void emitText(Sink& sink, const Spec& spec, bool wideArg, va_list* args) {
  if (wideArg) {
    const wchar_t* s = va_arg(*args, const wchar_t*);
    // A null pointer prints as "(null)".
    std::wstring_view text = s ? std::wstring_view(s) : std::wstring_view(L"(null)");
    // Precision cuts in the argument's own units before conversion: wchar_t for a wide string,
    // bytes for a narrow one, so a cut inside a UTF-8 sequence becomes U+FFFD in a wide sink.
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text = text.substr(0, static_cast<size_t>(spec.precision));
    size_t length = text.size();
    if constexpr (std::is_same_v<Sink, NarrowSink>) {
      const std::string utf8 = wideToUtf8(text);
      padded(sink, spec, utf8.size(), [&] { sink.appendNarrow(utf8); });
    } else {
      padded(sink, spec, length, [&] { sink.appendWide(text); });
    }
  } else {
    const char* s = va_arg(*args, const char*);
    std::string_view text = s ? std::string_view(s) : std::string_view("(null)");
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text = text.substr(0, static_cast<size_t>(spec.precision));
    if constexpr (std::is_same_v<Sink, WideSink>) {
      const std::wstring wide = utf8ToWide(text);
      padded(sink, spec, wide.size(), [&] { sink.appendWide(wide); });
    } else {
      padded(sink, spec, text.size(), [&] { sink.appendNarrow(text); });
    }
  }
}

template <typename Sink>
void emitChar(Sink& sink, const Spec& spec, bool wideArg, va_list* args) {
  // A character argument arrives promoted to int, narrow and wide alike.
  const int value = va_arg(*args, int);
  if (wideArg) {
    const wchar_t c[2] = {static_cast<wchar_t>(static_cast<unsigned>(value)), 0};
    if constexpr (std::is_same_v<Sink, NarrowSink>) {
      const std::string utf8 = wideToUtf8(std::wstring_view(c, 1));
      padded(sink, spec, utf8.size(), [&] { sink.appendNarrow(utf8); });
    } else {
      padded(sink, spec, 1, [&] { sink.appendWide(std::wstring_view(c, 1)); });
    }
  } else {
    const char c = static_cast<char>(value);
    if constexpr (std::is_same_v<Sink, WideSink>) {
      // A single narrow byte: ASCII as is, anything else as its Latin-1 value.
      const wchar_t w = static_cast<wchar_t>(static_cast<unsigned char>(c));
      padded(sink, spec, 1, [&] { sink.appendWide(std::wstring_view(&w, 1)); });
    } else {
      padded(sink, spec, 1, [&] { sink.appendNarrow(std::string_view(&c, 1)); });
    }
  }
}

template <typename Ch, typename Sink>
void run(Sink& sink, const Ch* format, va_list* args) {
  constexpr bool kWideFormat = std::is_same_v<Ch, wchar_t>;
  // A null format gives empty output.
  if (!format) return;
  const Ch* p = format;
  // Literal text is gathered and appended in one piece; it is flushed before each conversion so
  // the output keeps the format's order.
  std::basic_string<Ch> literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    if constexpr (kWideFormat) sink.appendWide(literal);
    else sink.appendNarrow(literal);
    literal.clear();
  };
  while (*p) {
    if (*p != '%') {
      literal.push_back(*p++);
      continue;
    }
    ++p;
    // '%%' joins the literal as one '%'.
    if (*p == '%') {
      literal.push_back(*p++);
      continue;
    }
    flushLiteral();
    Spec spec;
    if (!parseSpec(p, spec, args)) break;  // format ends inside a conversion: stop there
    switch (spec.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        sink.appendAscii(formatInteger(spec, args));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        sink.appendAscii(formatFloat(spec, args));
        break;
      case 'p':
        sink.appendAscii(printNumber(numberSpec(spec, "", 'p'), va_arg(*args, void*)));
        break;
      case 's': case 'S': {
        // In a wide format 's' takes a wide argument and 'S' a narrow one; in a narrow format it
        // is the other way round.
        bool wide = kWideFormat ? spec.conversion == 's' : spec.conversion == 'S';
        if (spec.forceWide) wide = true;
        // 'h' is checked last, so "%hls" reads a narrow string.
        if (spec.forceNarrow) wide = false;
        emitText(sink, spec, wide, args);
        break;
      }
      case 'c': case 'C': {
        bool wide = kWideFormat ? spec.conversion == 'c' : spec.conversion == 'C';
        if (spec.forceWide) wide = true;
        if (spec.forceNarrow) wide = false;
        emitChar(sink, spec, wide, args);
        break;
      }
      // '%n' consumes its pointer argument, so later arguments stay aligned, and stores nothing.
      case 'n':
        (void)va_arg(*args, void*);
        break;
      default:  // unknown conversion: keep it as text
        // Flags, width and precision are dropped and no argument is read beyond any '*': "%5k"
        // comes out as "%k".
        literal.push_back(static_cast<Ch>('%'));
        literal.push_back(static_cast<Ch>(static_cast<unsigned char>(spec.conversion)));
        break;
    }
  }
  flushLiteral();
}

template <typename Ch>
int copyCut(const std::basic_string<Ch>& text, Ch* buffer, size_t count) {
  // Returns -1, writing nothing, for a missing or empty buffer; otherwise copies at most count - 1
  // characters plus a terminator, and returns -1 when that cut the text: "hello" into count 4 is
  // "hel" and -1.
  if (!buffer || count == 0) return -1;
  const size_t n = std::min(text.size(), count - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n == text.size() ? static_cast<int>(n) : -1;
}

}  // namespace

std::wstring vformatWide(const wchar_t* format, va_list args) {
  WideSink sink;
  va_list copy;
  // run consumes a copy, so the caller's list is left where it was.
  va_copy(copy, args);
  run(sink, format, &copy);
  va_end(copy);
  return std::move(sink.out);
}

std::string vformatNarrow(const char* format, va_list args) {
  NarrowSink sink;
  va_list copy;
  va_copy(copy, args);
  run(sink, format, &copy);
  va_end(copy);
  return std::move(sink.out);
}

std::wstring formatWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = vformatWide(format, args);
  va_end(args);
  return s;
}

std::string formatNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformatNarrow(format, args);
  va_end(args);
  return s;
}

int vformatWideBuffer(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  // Checked before formatting, so no argument is read when nothing can be written.
  if (!buffer || count == 0) return -1;
  return copyCut(vformatWide(format, args), buffer, count);
}

int vformatNarrowBuffer(char* buffer, size_t count, const char* format, va_list args) {
  if (!buffer || count == 0) return -1;
  return copyCut(vformatNarrow(format, args), buffer, count);
}

// Like snprintf, but returns -1 rather than the full length when the result is cut.
int formatWideBuffer(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformatWideBuffer(buffer, count, format, args);
  va_end(args);
  return n;
}

int formatNarrowBuffer(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vformatNarrowBuffer(buffer, count, format, args);
  va_end(args);
  return n;
}

}  // namespace platform
