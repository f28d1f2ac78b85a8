/*
 * Reads server list files as white-space separated tokens and checks every name before it can
 * become a path; it also builds the patch version list and byte-size text. readNameList and
 * parseFileVersionList build into a local container and assign to the caller's only after every
 * token passes, so a rejected list leaves the output as it was. Names quoted in the log go through
 * shown, so control characters from the server appear escaped.
 */
#include "QZPatcherLib/QZPatcherUtilLists.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "Platform/CheckedPath.h"
#include "Platform/LogText.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

namespace {

// Only these six ASCII bytes separate tokens, whatever the locale, so the bytes of a UTF-8
// multibyte character never split a name.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The white-space separated tokens of a file, or false when it cannot be read or is larger than
// kMaxListFileBytes (logged).
bool readTokens(const wchar_t* fileName, std::vector<std::string>& tokens) {
  if (!fileName) return false;
  // Never through a link and without blocking: anything but a regular file fails as an unreadable
  // one (Platform/NoFollowFile.h).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::openStreamForReading(platform::wideToUtf8(fileName)),
                                                     &std::fclose);
  if (!in) return false;
  std::string text;
  char block[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) {
    // The limit is checked before appending, so the text never grows past kMaxListFileBytes; a
    // file one byte over fails on the block that would cross it.
    if (text.size() + got > kMaxListFileBytes) {
      QZPatcherUtil::writeFileLog(ePatchLog_Error, L"list file too large: %s (more than %llu bytes)", fileName,
                                  static_cast<unsigned long long>(kMaxListFileBytes));
      return false;
    }
    text.append(block, got);
  }
  // fread stops the same way on an error and at end of file, so ferror tells them apart; a partly
  // read file fails instead of giving a short list.
  if (std::ferror(in.get())) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !isSpace(text[pos])) ++pos;
    if (pos > start) tokens.push_back(text.substr(start, pos - start));
  }
  return true;
}

// Server text as a log line may show it: control characters escaped.
std::wstring shown(const std::wstring& text) { return platform::escapeControlChars(text); }

// A name token as wide text when it may become a path; logs and answers false otherwise.
bool checkName(const wchar_t* fileName, const std::string& token, std::wstring& name) {
  name = platform::utf8ToWide(token);
  // The limit counts wide characters of the converted name, not UTF-8 bytes.
  if (name.size() > kMaxListNameLength) {
    QZPatcherUtil::writeFileLog(ePatchLog_Error, L"name too long in list %s: %s", fileName, shown(name).c_str());
    return false;
  }
  if (!platform::CheckedRelativePath::parse(token)) {
    QZPatcherUtil::writeFileLog(ePatchLog_Error, L"rejected name in list %s: %s", fileName, shown(name).c_str());
    return false;
  }
  return true;
}

}  // namespace

void makePatchVersionList(const std::int32_t ssvi[2], std::uint32_t clientVersion, std::vector<std::wstring>& out) {
  out.clear();
  const std::uint32_t latest = static_cast<std::uint32_t>(ssvi[0]);
  // Unsigned subtraction: latest 105 and client 3 give a gap of 102, over 100, so "full"; client
  // 110 and latest 105 wrap to about 4.29 billion and also give "full".
  const std::uint32_t gap = latest - clientVersion;
  // Both sides are widened to 64 bits, so a negative ssvi[1] is compared as a negative number
  // instead of turning into a huge unsigned one.
  if (gap > 100 || static_cast<std::int64_t>(clientVersion) < static_cast<std::int64_t>(ssvi[1])) {
    out.push_back(L"full");
    return;
  }
  // Client 7 and latest 10 give a gap of 3 and the entries "8", "9", "10".
  for (std::uint32_t step = 1; step <= gap; ++step)
    out.push_back(std::to_wstring(static_cast<std::int32_t>(clientVersion + step)));
}

void formatByteSize(char* out, std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stopping after six divisions keeps unit inside kUnits; 1536 gives 1.5 with unit 1, printed as
  // "1.5 KB".
  while (value >= 1024.0 && unit < 6) {
    value /= 1024.0;
    ++unit;
  }
  // The value is compared with its truncation to choose the format: 2048 gives exactly 2 and
  // prints "2 KB", while 1100 gives 1.074… and prints "1.1 KB".
  const double whole = static_cast<double>(static_cast<long long>(value));
  if (value != whole) std::snprintf(out, kByteSizeTextCapacity, "%.1f %s", value, kUnits[unit]);
  else std::snprintf(out, kByteSizeTextCapacity, "%lld %s", static_cast<long long>(value), kUnits[unit]);
}

bool readNameList(const wchar_t* fileName, std::vector<std::wstring>& out) {
  std::vector<std::string> tokens;
  if (!readTokens(fileName, tokens)) return false;
  std::vector<std::wstring> names;
  for (const std::string& token : tokens) {
    std::wstring name;
    if (!checkName(fileName, token, name)) return false;
    names.push_back(std::move(name));
  }
  out = std::move(names);
  return true;
}

namespace QZPatcherUtil {

bool parseFileVersionList(const wchar_t* fileName, std::map<std::wstring, std::int32_t>& out) {
  std::vector<std::string> tokens;
  if (!readTokens(fileName, tokens)) return false;
  std::map<std::wstring, std::int32_t> entries;
  for (size_t i = 0; i < tokens.size(); i += 2) {
    std::wstring name;
    if (!checkName(fileName, tokens[i], name)) return false;
    if (i + 1 >= tokens.size()) {
      writeFileLog(ePatchLog_Error, L"no version for %s in list %s", shown(name).c_str(), fileName);
      return false;
    }
    const std::string& number = tokens[i + 1];
    errno = 0;
    char* end = nullptr;
    const long long version = std::strtoll(number.c_str(), &end, 10);
    // Rejects an overflow reported through errno, an empty or non-numeric token, trailing
    // characters such as "12a", and values outside int32.
    if (errno != 0 || end == number.c_str() || *end != '\0' || version < INT32_MIN || version > INT32_MAX) {
      writeFileLog(ePatchLog_Error, L"bad version for %s in list %s: %s", shown(name).c_str(), fileName,
                   shown(platform::utf8ToWide(number)).c_str());
      return false;
    }
    entries.emplace(std::move(name), static_cast<std::int32_t>(version));
  }
  out = std::move(entries);
  return true;
}


}  // namespace QZPatcherUtil
