/*
 * Works out the program's folders: a base folder taken as the parent of the current directory, and
 * a table of paths built from it, the Documents folder and the service flags. It also keeps a set
 * of resource folders that are filled on request. The table is built once per process under a
 * mutex and published through an atomic flag, so later lookups take no lock and the returned
 * references stay valid. While the service configuration is still being built on the calling
 * thread, a provisional table from default flags is built once and served instead, so path lookups
 * during that build cannot re-enter it.
 */
#include "Foundation/QZGamePath.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Foundation/QZGameServiceType.h"
#include "Platform/DocumentsFolder.h"
#include "Platform/TextCodec.h"

namespace qz {
namespace {

std::string currentDirectory() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // A failing current_path gives an empty string, which computeBaseFolder returns unchanged.
  return ec ? std::string() : cwd.string();
}

// The flags the table depends on. While the configuration is being built on this thread it must
// not be asked (that would re-enter its construction): the defaults stand in, and `provisional`
// says so.
GameFolderFlags serviceFlags(bool& provisional) {
  GameFolderFlags flags;
  provisional = QZGameServiceType::isBeingBuiltOnThisThread();
  if (provisional) {
    // When a built instance is already available its flags are used, and the result is no longer
    // provisional.
    if (const QZGameServiceType* built = QZGameServiceType::getBuiltInstance()) {
      flags.rebootCharacter = built->isRebootCharacter();
      flags.gtService = built->isGtService();
      provisional = false;
    }
    return flags;
  }
  const QZGameServiceType& service = QZGameServiceType::getInstance();
  flags.rebootCharacter = service.isRebootCharacter();
  flags.gtService = service.isGtService();
  return flags;
}

std::mutex g_tableMutex;
GameFolderTable g_table;
std::atomic<bool> g_tableReady{false};
GameFolderTable g_provisionalTable;
// A plain bool, because it is only read and written under g_tableMutex.
bool g_provisionalReady = false;

std::mutex g_resourceMutex;
GameResourceFolder g_resourceFolder;

void setIfEmpty(std::string& path, const std::string& value) {
  if (path.empty()) path = value;
}

}  // namespace

std::string computeBaseFolder(const std::string& currentDirectory) {
  std::string base = currentDirectory;
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  // Example: "C:\\Game\\bin" becomes "C:/Game/bin" and then "C:/Game"; "/opt/game/bin" gives
  // "/opt/game", a text without separators is kept whole, and "/bin" gives an empty base.
  const size_t cut = base.rfind('/');
  return cut == std::string::npos ? base : base.substr(0, cut);
}

std::wstring makeDocumentsGameFolder(const std::wstring& documentsFolder, bool gtService) {
  // Without a Documents folder there is no game folder below it (never one at the root).
  if (documentsFolder.empty()) return {};
  std::wstring folder = documentsFolder;
  while (!folder.empty() && folder.back() == L'/') folder.pop_back();
  return folder + (gtService ? L"/Stone Marrow Lab/" : L"/Stone Marrow/");
}

GameFolderTable buildGameFolderTable(const std::wstring& base, const std::wstring& documentsFolder,
                                     const GameFolderFlags& flags) {
  const std::wstring documentsGame = makeDocumentsGameFolder(documentsFolder, flags.gtService);
  // The drive log folder does not depend on the base: slot 19 becomes
  // "/qzlogs/smw/MonitoringLog/".
  const std::wstring driveLog = getDriveLogFolder();
  GameFolderTable t;
  t[0] = base + L"/bin/";  // this build never picks "/bin64/"
  t[1] = base + L"/bin64/";
  t[2] = base + L"/bin/";
  t[3] = base + L"/Log/";
  t[4] = base + L"/GameServerData/";
  t[5] = base + L"/GameCommonData/";
  t[6] = base;
  t[7] = base + L"/GameCommonDataUnpack/DataSheet/";
  t[8] = base + L"/Sound/";
  t[9] = documentsGame;
  t[10] = base + L"/PreStringTable/";
  t[11] = base + L"/StringTable/";
  t[12] = base + L"/UI_Data/";
  t[13] = base + L"/UI_Data/Script";
  // Slot 14 stays empty along with slot 9, rather than becoming a bare "Temp/".
  t[14] = documentsGame.empty() ? std::wstring() : documentsGame + L"Temp/";
  t[15] = base + L"/ads/";
  // The translation folder sits under the string-table folder and is chosen by the reboot flag.
  t[16] = t[11] + (flags.rebootCharacter ? L"/TranslationData_Reboot/" : L"/TranslationData/");
  t[17] = base + L"/UI_Texture/GuildMark/";
  t[18] = base + L"/Replay/";
  t[19] = driveLog + L"MonitoringLog/";
  t[20] = driveLog + L"Convert/";
  t[21] = base + L"/UI_Texture/";
  return t;
}

std::string getBaseFolder() {
  // Computed on the first call only, so a later change of the current directory does not move the
  // base.
  static const std::string base = computeBaseFolder(currentDirectory());
  return base;
}

std::wstring getBaseFolderW() {
  static const std::wstring base = platform::utf8ToWide(getBaseFolder());
  return base;
}

const std::wstring& getGameFolderPath(unsigned slot) {
  // The acquire load pairs with the release store below, so a thread that sees true also sees the
  // finished table.
  if (!g_tableReady.load(std::memory_order_acquire)) {
    // Ask the configuration before taking the lock: building it may log, and a log asks for paths.
    bool provisional = false;
    const GameFolderFlags flags = serviceFlags(provisional);
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // The provisional table is built once and kept; it is never replaced, so references handed out
    // from it stay valid.
    if (provisional) {
      if (!g_provisionalReady) {
        g_provisionalTable = buildGameFolderTable(getBaseFolderW(), platform::utf8ToWide(platform::getDocumentsFolder()), flags);
        g_provisionalReady = true;
      }
      return static_cast<const GameFolderTable&>(g_provisionalTable)[slot];
    }
    // Checked again under the lock, because another thread may have built the table between the
    // first check and taking the lock.
    if (!g_tableReady.load(std::memory_order_relaxed)) {
      g_table = buildGameFolderTable(getBaseFolderW(), platform::utf8ToWide(platform::getDocumentsFolder()), flags);
      std::error_code ec;
      // Creates the Documents game folder together with the table; a failure lands in ec and is
      // ignored, so a lookup never throws for it.
      if (!g_table[9].empty()) std::filesystem::create_directories(platform::wideToUtf8(g_table[9]), ec);
      // Published only after both the table and the folder are complete.
      g_tableReady.store(true, std::memory_order_release);
    }
  }
  // Serves both the fast path and a fresh build; the table is not written again, so the reference
  // keeps pointing at the same path.
  return static_cast<const GameFolderTable&>(g_table)[slot];
}

std::wstring getLogFolder() { return getGameFolderPath(3); }
std::wstring getReplayFolder() { return getGameFolderPath(18); }
std::wstring getMonitoringLogFolder() { return getGameFolderPath(19); }
std::wstring getConvertFolder() { return getGameFolderPath(20); }
std::wstring getDriveRoot() { return L"/"; }
// Resolves to "/qzlogs/smw/" below the root.
std::wstring getDriveLogFolder() { return getDriveRoot() + L"qzlogs/smw/"; }

// Not cached: each call reads the flags and the Documents folder anew and makes sure the folder
// exists; while the configuration is being built, the default flags apply.
std::wstring getDocumentsGameFolder() {
  bool provisional = false;
  const GameFolderFlags flags = serviceFlags(provisional);
  const std::wstring folder = makeDocumentsGameFolder(platform::utf8ToWide(platform::getDocumentsFolder()), flags.gtService);
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(platform::wideToUtf8(folder), ec);
  return folder;
}

GameResourceFolder getGameResourceFolder() {
  std::lock_guard<std::mutex> lock(g_resourceMutex);
  // Returns a copy taken under the lock, so a caller never sees a fill that is half done.
  return g_resourceFolder;
}

void fillGameResourceFolder(const std::string& base) {
  std::lock_guard<std::mutex> lock(g_resourceMutex);
  GameResourceFolder& f = g_resourceFolder;
  // Only empty entries are filled, so values set earlier win and a second call with another base
  // changes nothing already set. Example: base "/data" gives mapsPath "/data/Maps".
  setIfEmpty(f.mapsPath, base + "/Maps");
  for (std::string& path : f.basePaths) setIfEmpty(path, base);
  setIfEmpty(f.effectBinPath, base + "/effectbin");
  setIfEmpty(f.effectBinMeshPath, base + "/effectbin/mesh");
  setIfEmpty(f.effectXmlPath, base + "/effectxml");
  setIfEmpty(f.fifteenEffectPath, base + "/fifteen_effect");
  setIfEmpty(f.fifteenEffectBinPath, base + "/fifteen_effect/effectbin");
  setIfEmpty(f.fifteenEffectBinMeshPath, base + "/fifteen_effect/effectbin/mesh");
}

}  // namespace qz
