// QZGameServiceType: the process-wide game-service configuration read once from "service.ini"
// (section SERVICE): the service type and nation, the service endpoints and about a hundred
// switches. The launcher uses the patch URL, the flags that assertion reports consult, and the
// flag that picks the variant of the game folder table; the rest is carried as read.
//
// Secrets (the crash-dump upload account and password, WeGameClientSecret,
// PS4ServerAuthrizationCode) have no built-in values; they come from the file only and are never
// logged.
//
// Thread rules: getInstance may be called from any thread (the first call builds the record, a
// concurrent first call waits); the record is read-only afterwards. Code that may run while the
// record is being built (assertion reports and logs raised by the reading itself) must use
// getBuiltInstance or peekAssertionServiceFlags, which never build it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Foundation/QZGameServiceKeys.h"
#include "Platform/PrivateProfile.h"

enum EGameServiceType : std::uint8_t {
  eGameService_None = 0,
  eGameService_DEV = 1,
  eGameService_KR_ALPHA = 2, eGameService_KR = 3,
  eGameService_JP_ALPHA = 5, eGameService_JP = 6,
  eGameService_RU_ALPHA = 7, eGameService_RU = 8,
  eGameService_CH_ALPHA = 9, eGameService_CH = 10,
  eGameService_NA_ALPHA = 11, eGameService_NA = 12,
  eGameService_TW_ALPHA = 13, eGameService_TW = 14,
  eGameService_SA_ALPHA = 15, eGameService_SA = 16,
  eGameService_TH_ALPHA = 17, eGameService_TH = 18,
  eGameService_ID_ALPHA = 19, eGameService_ID = 20,
  eGameService_TR_ALPHA = 21, eGameService_TR = 22,
  eGameService_PS_ALPHA = 23, eGameService_PS = 24,
  eGameService_XB_ALPHA = 25, eGameService_XB = 26,
  eGameService_GT_ALPHA = 27, eGameService_GT = 28,
  eGameService_XX_ALPHA = 29, eGameService_XX = 30,
  eGameService_FPS = 31,
  eGameService_LV_REAL = 32,
  eGameService_CS_ALPHA = 33, eGameService_CS = 34,
  eGameService_ASIA_ALPHA = 35, eGameService_ASIA = 36,
};

enum EWebType : int {
  eWebType_LIVE = 0, eWebType_ALPHA = 1, eWebType_BETA = 2, eWebType_DEV = 3, eWebType_ALPHAQA = 4,
  eWebType_BETAQA = 5, eWebType_BETAIN = 6, eWebType_QZBETA = 7, eWebType_QZALPHAQA = 8, eWebType_CERT = 9,
};

// One value per key of QZGameServiceKeys.h, named as the key.
enum class EServiceKey : int {
#define QZ_SERVICE_KEY_ENUM(name, kind, rule) name,
  QZ_SERVICE_KEYS(QZ_SERVICE_KEY_ENUM)
#undef QZ_SERVICE_KEY_ENUM
  Count
};

class QZGameServiceType {
 public:
  // Builds the record from base + "/bin/service.ini" when that file exists, else
  // base + "/service.ini" (file names matched without regard to case). For getInstance and tests.
  explicit QZGameServiceType(const std::wstring& baseFolder);
  ~QZGameServiceType();
  QZGameServiceType(const QZGameServiceType&) = delete;
  QZGameServiceType& operator=(const QZGameServiceType&) = delete;

  // The process-wide record over the base folder of the game folder paths; built on first call.
  static QZGameServiceType& getInstance();
  // The process-wide record when it has been built, else null (never builds it, never waits).
  static const QZGameServiceType* getBuiltInstance();
  // True while a record's constructor runs on the calling thread.
  static bool isBeingBuiltOnThisThread();

  // The file that was read (empty text when no base folder was known).
  const std::wstring& getServiceIniPath() const { return _serviceIniPath; }

  EGameServiceType getServiceType() const { return _serviceType; }
  bool isLive() const { return _isLive; }
  const std::string& getNation() const { return _nation; }          // "KR", "DV", ... or empty
  const std::wstring& getTypeText() const { return _typeText; }     // empty when TYPE matched nothing
  int getNationType() const { return _nationType; }
  int getResourceNationIndex() const { return _resourceNationIndex; }
  int getServiceNationIndex() const { return _serviceNationIndex; }
  EWebType getWebType() const { return static_cast<EWebType>(getInt(EServiceKey::WEB_TYPE)); }
  int getConsolePlatformType() const { return getInt(EServiceKey::consolePlatformType); }

  const wchar_t* getPatchUrl() const { return getText(EServiceKey::PATCH_URL).c_str(); }
  const std::wstring& getTempDX12ShaderPath() const { return getText(EServiceKey::tempDX12ShaderPath); }
  int getAuthenticPort() const { return getInt(EServiceKey::AUTHENTIC_PORT); }

  bool isAsiaService() const { return _serviceType == eGameService_ASIA_ALPHA || _serviceType == eGameService_ASIA; }
  bool isChinaService() const { return _serviceType == eGameService_CH_ALPHA || _serviceType == eGameService_CH; }
  bool isGtService() const { return _serviceType == eGameService_GT_ALPHA || _serviceType == eGameService_GT; }
  bool isIdService() const { return _serviceType == eGameService_ID_ALPHA || _serviceType == eGameService_ID; }
  bool isThService() const { return _serviceType == eGameService_TH_ALPHA || _serviceType == eGameService_TH; }
  bool isXbService() const {
    return _serviceType == eGameService_XB_ALPHA || _serviceType == eGameService_XB || getConsolePlatformType() == 2;
  }

  bool isIgnoreAssertAndLuaError() const { return getFlag(EServiceKey::isIgnoreAssertAndLuaError); }
  bool isPSUserTiketUse() const { return getFlag(EServiceKey::isPSUserTiketUse); }
  bool isRebootCharacter() const { return getFlag(EServiceKey::REBOOTCHARACTER); }

  // Typed access to any key of the table; a key of another kind yields the empty value.
  const std::wstring& getText(EServiceKey key) const;      // Wide and WideLower keys
  const std::string& getNarrowText(EServiceKey key) const;  // Narrow keys
  int getInt(EServiceKey key) const;                        // PlainInt, WebType, ConsolePlatform
  unsigned getUInt(EServiceKey key) const;                  // UInt32
  float getFloat(EServiceKey key) const;                    // Float
  bool getFlag(EServiceKey key) const;                      // Flag

  // The crash-dump upload endpoint and account (keys CrashDumpUploadAddress, CrashDumpUploadPort,
  // CrashDumpUploadUser, CrashDumpUploadPassword; read whatever TYPE says). No built-in address,
  // user or password: empty unless the file gives them. Never log the account.
  const std::string& getCrashDumpUploadAddress() const { return _crashDumpAddress; }
  unsigned getCrashDumpUploadPort() const { return _crashDumpPort; }
  const std::string& getCrashDumpUploadUser() const { return _crashDumpUser; }
  const std::string& getCrashDumpUploadPassword() const { return _crashDumpPassword; }

  // Reads the file named by getServiceIniPath (the constructor calls it once). The file is parsed
  // once; every key is then looked up in memory.
  void readServiceIni();

 private:
  struct Value {
    std::wstring text;
    std::string narrow;
    long long number = 0;
    float real = 0.0f;
    bool flag = false;
  };
  void readKeys();
  std::wstring readKey(const wchar_t* key) const;
  void readTableKey(std::size_t index);

  std::wstring _baseFolder;
  std::wstring _serviceIniPath;
  platform::PrivateProfile _profile;  // "service.ini" while readServiceIni runs
  EGameServiceType _serviceType = eGameService_None;
  bool _isLive = false;
  std::string _nation;
  std::wstring _typeText;
  int _nationType = 3;
  int _resourceNationIndex = 24;
  int _serviceNationIndex = 24;
  std::string _crashDumpAddress;
  unsigned _crashDumpPort = 21;
  std::string _crashDumpUser;
  std::string _crashDumpPassword;
  std::array<Value, static_cast<std::size_t>(EServiceKey::Count)> _values;
};

namespace qz {

// The service flags that assertion reports consult, read without ever building the configuration:
// the values of the built record, or the defaults (all off, no shader path) while it is not built
// yet or is being built (so a report raised by the reading itself cannot re-enter it).
struct AssertionServiceFlags {
  bool isPSUserTiketUse = false;
  bool isIgnoreAssertAndLuaError = false;
  bool hasTempDX12ShaderPath = false;
};
AssertionServiceFlags peekAssertionServiceFlags();

struct NationSuffix {
  const char* narrow;
  const wchar_t* wide;
};
constexpr int kNationSuffixCount = 24;  // also the "not found" index

const std::array<NationSuffix, kNationSuffixCount>& getNationSuffixTable();
// The first index whose narrow text equals `suffix` exactly, else 24 (also for null).
int findNationSuffix(const char* suffix);

// [SERVICE] RES of base + "/bin/" + iniName (else base + "/" + iniName; names matched without
// regard to case) as a nation-suffix index; 24 when neither file exists. With flag 1 an index other
// than 0, 1, 2, 4, 9 or 24 becomes 2 ("_EN_"). Fills the game resource folder paths on the way.
int readNationIndex(const wchar_t* iniName, int flag);
// The same over a given base folder.
int readNationIndexIn(const std::wstring& baseFolder, const wchar_t* iniName, int flag);

}  // namespace qz
