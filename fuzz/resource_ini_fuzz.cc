// "Resource.ini" as a server or a damaged folder may leave it, read and written the ways the
// launcher does: the input's first part is the file, the first byte of the second part picks the
// language the page chooses. The writer, alone and through the game options, is checked against an
// independent reading of what it wrote, not against its own reader: every byte but the [SERVICE]
// RES value it sets (or the one line or section it adds for it) is kept, the value read back by the
// rules the reader's header states is the chosen one, and where the RES line is the file's second
// line the shell's own reading (the piece between the second line's first two '_', as the game
// reads it) gives the chosen language, which the launcher's language follows. A refusal leaves the
// file exactly as it was and must have its reason: a UTF-16 file, or a CR without LF, which readers
// that end lines there too may read another way (see refusalReason).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/PrivateProfile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/environment/RegionCodes.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzLauncher.h"

namespace {

std::string readBack(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fail(const char* why) {
  std::fprintf(stderr, "resource_ini_fuzz: %s\n", why);
  std::abort();
}

// ---- the independent reading: the reader's rules as PrivateProfile.h states them, on the bytes ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Where [SERVICE] RES is: the first section of the name, its first key of the name.
struct Found {
  std::size_t line = 0;         // counted from 0 by '\n'
  std::size_t lineStart = 0;
  std::size_t lineEnd = 0;      // its '\n' (or the text's end)
  std::size_t valueStart = 0;   // the value's bytes, quotes included, blanks not
  std::size_t valueEnd = 0;
  std::string value;            // as read: one pair of matching quotes taken off
};

std::optional<Found> findRes(const std::string& text) {
  bool inService = false, seenService = false;
  std::size_t line = 0;
  for (std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;; ++line) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view whole(text.data() + pos, end - pos);
    const std::string_view t = trimmed(whole);
    if (!t.empty() && t.front() == '[') {
      const std::size_t close = t.find(']');
      const bool service = sameName(trimmed(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)), "SERVICE");
      inService = service && !seenService;
      seenService = seenService || service;
    } else if (!t.empty() && t.front() != ';' && inService) {
      const std::size_t eq = whole.find('=');
      if (eq != std::string_view::npos && sameName(trimmed(whole.substr(0, eq)), "RES")) {
        Found f;
        f.line = line;
        f.lineStart = pos;
        f.lineEnd = end;
        const std::string_view raw = trimmed(whole.substr(eq + 1));
        f.valueStart = static_cast<std::size_t>(raw.data() - text.data());
        f.valueEnd = f.valueStart + raw.size();
        std::string_view value = raw;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
          value = value.substr(1, value.size() - 2);
        }
        f.value = std::string(value);
        return f;
      }
    }
    if (end == text.size()) return std::nullopt;
    pos = end + 1;
  }
}

// Why the writer may refuse `text`; nothing when it may not.
std::optional<const char*> refusalReason(const std::string& text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    return "UTF-16 file";
  }
  // The writer refuses every CR that ends no line: readers that end a line at a lone CR could see
  // another section or another RES there, and a file with one is left as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return "a CR without LF";
  }
  return std::nullopt;
}

// Aborts unless `after` is `before` with [SERVICE] RES set to `value`: its old value replaced in
// place, or one "RES = value" line added after the section's header, or the section added at the
// end; every other byte kept. Where the RES line is the second line, the shell reads `language`.
void expectWritten(const std::string& before, const std::string& after, const std::string& value,
                   const std::string& language, const std::filesystem::path& file) {
  const std::optional<Found> now = findRes(after);
  if (!now || now->value != value) fail("the value read back is not the one written");
  const std::optional<Found> was = findRes(before);
  bool kept = false;
  if (was && was->line == now->line) {
    // Replaced in place: all before the value and all after it are the old bytes.
    const std::size_t tail = after.size() - now->valueEnd;
    kept = before.size() >= now->valueStart + tail && before.compare(0, now->valueStart, after, 0, now->valueStart) == 0 &&
           before.compare(before.size() - tail, tail, after, now->valueEnd, tail) == 0 &&
           before.find('\n', now->valueStart) >= before.size() - tail;
  } else if (!was) {
    std::string without = after;
    without.erase(now->lineStart, now->lineEnd - now->lineStart + (now->lineEnd < after.size() ? 1 : 0));
    const bool unended = !before.empty() && before.back() != '\n';
    const std::string section = "[SERVICE]\nRES = " + value + "\n";
    kept = without == before || (unended && without == before + "\n") ||
           after == before + (unended ? "\n" : "") + section;
    // An added line is the key and the value alone (with the header's CR LF, where it has one).
    std::string line = after.substr(now->lineStart, now->lineEnd - now->lineStart);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    kept = kept && line == "RES = " + value;
  }
  if (!kept) fail("bytes other than the RES value changed");

  if (now->line == 1 && !language.empty() && now->valueEnd <= 255) {
    qztest::writeFile(file, after);
    if (client::ReadResourceLanguage() != language) fail("the shell reads another language from the second line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qzfuzz::InstalledLauncher* launcher =
      new qzfuzz::InstalledLauncher("fuzz-resource", "[CONFIG]\nTITLE=CINDERFIELD\nCOUNTRY=NA\nLANGUAGE=XX\n");
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string before(parts[0]);
  const auto& codes = getResourceRegionCodes();
  const std::size_t pick = parts.size() > 1 && !parts[1].empty() ? static_cast<unsigned char>(parts[1][0]) : 7;
  const std::string code = codes[pick % (codes.size() - 1)].narrow;  // the last entry only ends the table

  const std::filesystem::path file = launcher->game() / "Resource.ini";
  std::string language = code;
  std::erase(language, '_');
  const std::optional<const char*> reason = refusalReason(before);
  std::string text = before;
  std::string error;
  const bool written = platform::setPrivateProfileText(text, "SERVICE", "RES", code, &error);
  if (written) {
    expectWritten(before, text, code, language, file);
  } else if (text != before) {
    fail("a refused file was changed");
  } else if (!reason) {
    fail("the writer refused a file it can change");
  }

  // Through the game options: the same file and code give the same answer (they refuse, besides,
  // a code that is no language of theirs). The launcher's language follows a language of theirs
  // whether the file could be changed or not.
  qztest::writeFile(file, before);
  launcher->config().setLanguage(L"XX");
  GameOption& options = launcher->options();
  options.readResourceType();
  client::ReadResourceLanguage();
  options.writeResourceIni(code.c_str());
  const std::string after = readBack(file);
  if (!isKnownRegionCode(code)) {
    if (after != before || launcher->config().getLanguage() != L"XX") fail("a refused code changed the file or language");
    return 0;
  }
  if (launcher->config().getLanguage() != platform::utf8ToWide(language)) fail("the language does not follow the choice");
  if (!written) {
    if (after != before) fail("a refused file was changed");
    return 0;
  }
  expectWritten(before, after, code, language, file);
  if (options.readResourceType() != resourceTypeOfRegionCode(platform::utf8ToWide(code))) fail("another resource type");
  return 0;
}
