// Where the game's folders lie, worked out from the current directory: the base folder (the parent
// of the current directory), the 22-slot game folder table, the Documents game folder, the log
// folders and the game resource folder paths.
//
// On Linux the base folder keeps its case (names on disk are case-sensitive) and the drive root is
// "/". The base folder and the table are computed once per process; a later change of the current
// directory changes neither.
//
// Thread rules: any thread may ask; the first computation is guarded. While the game-service
// configuration is being built on the calling thread (a log raised by its own reading), the table
// is answered from a provisional copy built with the default service flags, and the final table is
// built on the next call from outside.
#pragma once

#include <array>
#include <string>

#include "Foundation/QZArray.h"

namespace qz {

constexpr unsigned kGameFolderSlotCount = 22;
using GameFolderTable = Array<std::wstring, kGameFolderSlotCount>;

struct GameFolderFlags {
  bool rebootCharacter = false;  // slot 16 names "/TranslationData_Reboot/"
  bool gtService = false;        // the Documents game folder is "Stone Marrow Lab"
};

// The base folder of a current directory: '\\' becomes '/', then the text before the last '/'.
// "/games/smw/bin" gives "/games/smw"; "/" and "/games" give "" (the root).
std::string computeBaseFolder(const std::string& currentDirectory);

// The Documents game folder below the user's Documents folder: documents + "/Stone Marrow/" (or
// "/Stone Marrow Lab/" for the GT service); empty when `documentsFolder` is. Pure: creates nothing.
std::wstring makeDocumentsGameFolder(const std::wstring& documentsFolder, bool gtService);

// The whole table from the base folder, the user's Documents folder and the flags. Pure.
GameFolderTable buildGameFolderTable(const std::wstring& baseFolder, const std::wstring& documentsFolder,
                                     const GameFolderFlags& flags);

std::string getBaseFolder();    // UTF-8
std::wstring getBaseFolderW();

// The stored slot; a slot above 21 raises an assertion report and yields the empty text.
const std::wstring& getGameFolderPath(unsigned slot);

std::wstring getLogFolder();             // slot 3: base + "/Log/"
std::wstring getReplayFolder();          // slot 18: base + "/Replay/"
std::wstring getDocumentsGameFolder();   // slot 9; created when missing
std::wstring getDriveRoot();             // "/"
std::wstring getDriveLogFolder();        // drive root + "qzlogs/smw/"
std::wstring getMonitoringLogFolder();   // slot 19
std::wstring getConvertFolder();         // slot 20

// The game resource folder paths, filled from the base folder by the first nation-index read.
struct GameResourceFolder {
  unsigned char mode = 0;  // 1 would turn on the JSON error log; nothing sets it
  unsigned word = 0x10000;
  std::wstring texts[2];
  std::string mapsPath;
  std::array<std::string, 10> basePaths;  // paths that name the base folder itself
  std::string effectBinPath, effectBinMeshPath, effectXmlPath;
  std::string fifteenEffectPath, fifteenEffectBinPath, fifteenEffectBinMeshPath;
};
GameResourceFolder getGameResourceFolder();
// Sets every still-empty path from `baseFolder` (UTF-8).
void fillGameResourceFolder(const std::string& baseFolder);

}  // namespace qz
