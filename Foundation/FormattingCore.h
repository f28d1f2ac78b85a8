// Shared engine of qz::Formatting (wide) and qz::FormattingA (narrow): "%#" for the next argument,
// "%N"/"%NN" for an argument by number, "%%" for a percent sign.
//
// Each builder takes a list of 64 pieces from a per-thread pool at construction and returns it at
// destruction: lists are allocated once per thread and reused, and builders alive at the same time
// on one thread (a builder inside a failed check of another, say) never share a list.
// Thread rules: a builder belongs to the thread that made it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::detail {

constexpr int kFormatPieceCount = 64;

template <typename Ch>
struct FormatPiece {
  std::basic_string<Ch> literal;
  std::int16_t argumentNumber = -1;  // -1: no argument follows this literal
  std::basic_string<Ch> value;       // text of the argument with this entry's number
};

template <typename Ch>
using FormatPieceList = std::array<FormatPiece<Ch>, kFormatPieceCount>;

template <typename Ch>
class FormattingCore {
 public:
  explicit FormattingCore(const Ch* format);
  ~FormattingCore();
  FormattingCore(const FormattingCore&) = delete;
  FormattingCore& operator=(const FormattingCore&) = delete;

  // Stores the next argument's text; drops it (with a report) past 64 arguments.
  void addArgument(std::basic_string<Ch> text);
  // Reports a null text argument; nothing is stored.
  void rejectNullArgument();
  std::basic_string<Ch> build() const;
  std::int16_t count() const { return _count; }

 private:
  void parse(const Ch* format);

  std::int16_t _count = 0;
  std::unique_ptr<FormatPieceList<Ch>> _pieces;
};

extern template class FormattingCore<wchar_t>;
extern template class FormattingCore<char>;

}  // namespace qz::detail
