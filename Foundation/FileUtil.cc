/*
 * Implements the helpers with std::filesystem, converting each wide path to UTF-8 first and using
 * the error_code overloads, so filesystem errors come back as false or an empty result. The lookup
 * tries the exact spelling before scanning the folder.
 */
#include "Foundation/FileUtil.h"

#include <filesystem>
#include <system_error>

#include "Platform/PrivateProfile.h"
#include "Platform/TextCodec.h"
#include "Platform/WideFormat.h"

namespace qz {
namespace {

std::filesystem::path toPath(const wchar_t* path) { return std::filesystem::path(platform::wideToUtf8(path)); }

// Only A to Z are folded; any other character must match exactly.
wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool makePackFileName(int index, wchar_t* buffer, unsigned count) {
  constexpr unsigned kNameLength = 12;  // "QZD00001.QZZ"
  if (!buffer || count <= kNameLength) return false;
  // Negated as long long so INT_MIN does not overflow; its magnitude then fails the range check.
  const long long absolute = index < 0 ? -static_cast<long long>(index) : index;
  if (absolute == 0 || absolute > 99999) return false;
  // Exactly 12 characters must come back, e.g. index -42 writes QZD00042.QZZ.
  return platform::formatWideBuffer(buffer, count, L"QZD%05d.QZZ", static_cast<int>(absolute)) == static_cast<int>(kNameLength);
}

bool deleteFileOrDirectory(const wchar_t* path) {
  if (!path || !*path) return false;
  // std::filesystem::remove decides by the entry itself (a link is never followed) and removes
  // only an empty folder.
  std::error_code ec;
  return std::filesystem::remove(toPath(path), ec) && !ec;
}

bool createDirectory(const wchar_t* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return std::filesystem::create_directory(toPath(path), ec) && !ec;
}

std::string getDirectoryPart(const std::string& path) {
  size_t cut = path.rfind('/');
  // A backslash counts only when no slash exists: for a\b/c the cut is at the slash, giving a\b.
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(0, cut);
}

std::string getDirectoryPart(const char* path) { return getDirectoryPart(std::string(path ? path : "")); }

unsigned getProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                          wchar_t* buffer, unsigned count, const wchar_t* fileName) {
  return platform::getPrivateProfileString(section, key, defaultValue, buffer, count, fileName);
}

std::wstring findFileIgnoreCase(const std::wstring& folder, const std::wstring& name) {
  // An empty folder means the current directory, and the bare name is returned.
  const std::filesystem::path dir(platform::wideToUtf8(folder.empty() ? L"." : folder));
  const std::filesystem::path exact = dir / platform::wideToUtf8(name);
  if (isRegularFile(exact)) return folder.empty() ? name : platform::utf8ToWide(exact.string());
  std::error_code ec;
  // increment(ec) ends the walk on an error instead of throwing; entries come in directory order,
  // so among several case variants the first met wins.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring entry = platform::utf8ToWide(it->path().filename().string());
    if (equalsIgnoreCase(entry, name) && isRegularFile(it->path())) {
      return folder.empty() ? entry : platform::utf8ToWide(it->path().string());
    }
  }
  return {};
}

}  // namespace qz
