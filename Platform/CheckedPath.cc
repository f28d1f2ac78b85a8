#include "Platform/CheckedPath.h"

#include "Platform/TextCodec.h"

namespace platform {
namespace {

// Longest accepted text; longer names are refused rather than cut.
constexpr size_t kMaxPathBytes = 4096;

bool isAcceptedPiece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != "..";
}

}  // namespace

std::optional<CheckedRelativePath> CheckedRelativePath::parse(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > kMaxPathBytes || !isValidUtf8(utf8)) return std::nullopt;
  std::string normalised;
  normalised.reserve(utf8.size());
  size_t pieceStart = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    const bool end = i == utf8.size();
    const char c = end ? '/' : utf8[i];
    if (c == '/' || c == '\\') {
      // A leading separator (absolute path) gives an empty first piece and is refused here.
      if (!isAcceptedPiece(utf8.substr(pieceStart, i - pieceStart))) return std::nullopt;
      if (!end) normalised.push_back('/');
      pieceStart = i + 1;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':') return std::nullopt;
    normalised.push_back(c);
  }
  return CheckedRelativePath(std::move(normalised));
}

std::optional<CheckedRelativePath> CheckedRelativePath::parseWide(std::wstring_view text) {
  const std::string utf8 = wideToUtf8(text);
  // The codec turns invalid wide characters into U+FFFD; such a name is not what was sent.
  if (utf8ToWide(utf8) != text) return std::nullopt;
  return parse(utf8);
}

std::filesystem::path CheckedRelativePath::under(const std::filesystem::path& base) const {
  const std::filesystem::path relative(_path);
  return base.empty() ? relative : base / relative;
}

}  // namespace platform
