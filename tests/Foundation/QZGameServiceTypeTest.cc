/*
 * Tests for QZGameServiceType, which reads a game folder's service.ini and turns its TYPE into a
 * service code, nation and live flag before reading the remaining keys. It looks in base/bin
 * first, then in base, and matches file names without case. Each fixture test writes a file under
 * a fresh temp folder and constructs its own instance from the base path, so builds stay
 * independent. The later tests use the process-wide getInstance(), which also fills the game
 * folder table and, when certain keys are set, turns assertion reports off once built. Nation
 * suffix lookup and the Resource.ini nation-index reader are tested alongside, and an inotify
 * counter checks that one build opens the service file only once.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Common.h"
#include "Foundation/QZCast.h"
#include "Foundation/QZGamePath.h"
#include "Foundation/QZGameServiceType.h"
#include "Platform/TextCodec.h"
#include "tests/support/Fakes.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A game folder in a temp folder: base/bin is where the game runs.
class GameServiceType : public ::testing::Test {
 protected:
  // Prefixes the [SERVICE] section header so each body is just KEY=value lines; the default name
  // puts the file in bin, and the table loops rely on each call replacing the earlier content.
  void writeService(const std::string& body, const std::string& name = "bin/service.ini") {
    qztest::writeFile(base / name, "[SERVICE]\n" + body);
  }
  // The instance reads the folder when constructed, so a test sees a changed file only after
  // building again.
  std::unique_ptr<QZGameServiceType> build() { return std::make_unique<QZGameServiceType>(base.wstring()); }

  // dir is declared before base because members initialise in declaration order and base is
  // derived from dir.
  qztest::TempDir dir;
  fs::path base = dir / "game";
};

// A recognised TYPE yields its code, nation and live flag, and the later keys are read. An unknown
// TYPE, including a case or length near-miss, leaves the code None.
TEST_F(GameServiceType, TypeTableRows) {
  struct Row {
    const char* type;
    EGameServiceType code;
    // An empty nation means the type has none, as for XX, FPS and LV_REAL.
    const char* nation;
    bool live;
  } rows[] = {
      {"DEV", eGameService_DEV, "DV", false},
      {"KR", eGameService_KR, "KR", true},
      {"KR_ALPHA", eGameService_KR_ALPHA, "KR", false},
      {"  NA  ", eGameService_NA, "NA", true},  // the INI reader trims blanks
      {"XX", eGameService_XX, "", true},
      {"FPS", eGameService_FPS, "", false},
      {"LV_REAL", eGameService_LV_REAL, "", true},
      {"CS", eGameService_CS, "CS", true},
      {"ASIA_ALPHA", eGameService_ASIA_ALPHA, "ASIA", false},
      {"kr", eGameService_None, "", false},  // exact, case-sensitive
      {"KR4", eGameService_None, "", false},
      {"", eGameService_None, "", false},
  };
  for (const Row& row : rows) {
    writeService(std::string("TYPE=") + row.type + "\nPATCH_URL=http://patch/\nAUTHENTIC_PORT=1\n");
    const auto service = build();
    EXPECT_EQ(service->getServiceType(), row.code) << row.type;
    EXPECT_EQ(service->getNation(), row.nation) << row.type;
    EXPECT_EQ(service->isLive(), row.live) << row.type;
    // 8888 and nation type 3 are the values an instance holds when no recognised TYPE let it read
    // further.
    if (row.code == eGameService_None) {
      // Nothing after TYPE is read: the defaults stand.
      EXPECT_STREQ(service->getPatchUrl(), L"") << row.type;
      EXPECT_EQ(service->getAuthenticPort(), 8888) << row.type;
      EXPECT_EQ(service->getTypeText(), L"") << row.type;
      EXPECT_EQ(service->getNationType(), 3) << row.type;
    } else {
      EXPECT_STREQ(service->getPatchUrl(), L"http://patch/") << row.type;
      EXPECT_EQ(service->getAuthenticPort(), 1) << row.type;
    }
  }
}

// Each region predicate is true only for its own family, and _ALPHA variants count (CH_ALPHA,
// TH_ALPHA); KR sets none of them.
TEST_F(GameServiceType, PredicatesFollowTheServiceCode) {
  struct Row {
    const char* type;
    bool asia, china, gt, id, th, xb;
  } rows[] = {
      {"ASIA", true, false, false, false, false, false}, {"CH_ALPHA", false, true, false, false, false, false},
      {"GT", false, false, true, false, false, false},   {"ID", false, false, false, true, false, false},
      {"TH_ALPHA", false, false, false, false, true, false}, {"XB", false, false, false, false, false, true},
      {"KR", false, false, false, false, false, false},
  };
  for (const Row& row : rows) {
    writeService(std::string("TYPE=") + row.type + "\n");
    const auto s = build();
    EXPECT_EQ(s->isAsiaService(), row.asia) << row.type;
    EXPECT_EQ(s->isChinaService(), row.china) << row.type;
    EXPECT_EQ(s->isGtService(), row.gt) << row.type;
    EXPECT_EQ(s->isIdService(), row.id) << row.type;
    EXPECT_EQ(s->isThService(), row.th) << row.type;
    EXPECT_EQ(s->isXbService(), row.xb) << row.type;
  }
}

// While bin has no file, base/Service.ini is read; once bin/SERVICE.INI exists it is chosen,
// although neither name matches the default's case.
TEST_F(GameServiceType, FileInBinWinsOverBaseAndNamesMatchWithoutCase) {
  writeService("TYPE=JP\nPATCH_URL=base\n", "Service.ini");
  EXPECT_STREQ(build()->getPatchUrl(), L"base");
  // The reported path is the file actually found, with its real name.
  EXPECT_EQ(build()->getServiceIniPath(), (base / "Service.ini").wstring());
  writeService("TYPE=KR\nPATCH_URL=bin\n", "bin/SERVICE.INI");
  const auto s = build();
  EXPECT_STREQ(s->getPatchUrl(), L"bin");
  EXPECT_EQ(s->getServiceType(), eGameService_KR);
}

// With no file anywhere the reported path is base plus the lower-case default name,
// isUseServerDataTable defaults to true and the crash dump port to 21.
TEST_F(GameServiceType, MissingFileLeavesTheDefaults) {
  const auto s = build();
  EXPECT_EQ(s->getServiceType(), eGameService_None);
  EXPECT_STREQ(s->getPatchUrl(), L"");
  EXPECT_EQ(s->getServiceIniPath(), base.wstring() + L"/service.ini");
  EXPECT_TRUE(s->getFlag(EServiceKey::isUseServerDataTable));
  EXPECT_EQ(s->getCrashDumpUploadPort(), 21u);
}

TEST_F(GameServiceType, TypedKeys) {
  // 300 characters exceed the 256-character read, so text keys keep 255 characters plus the
  // terminator.
  const std::string longText(300, 'u');
  std::string korean;
  // The narrow read keeps 255 bytes, which here is exactly 85 whole characters because 85 * 3 =
  // 255.
  for (int i = 0; i < 90; ++i) korean += "\xED\x95\x9C";  // 270 bytes of three-byte characters
  writeService("TYPE=KR\n"
               "nationType=7\n"
               "AUTH_URL=" + longText + "\n"
               "PS4ServiceArea=SiEE\n"
               "AUTHENTIC_DOMAIN=" + longText + "\n"
               "INFLUX_URL=" + korean + "\n"
               "SERVERMANAGER_PORT=70000\n"
               "garbageCollectObjectDistance=1.5\n"
               "isSaveLog=1\n"
               "isUseProxy=true\n"
               "isUseServerDataTable=0\n"
               "WEB_TYPE=BETAQA\n"
               "consolePlatformType=XB\n"
               "REBOOTCHARACTER=1\n"
               "tempDX12ShaderPath=C:\\shader\n"
               "WeGameClientSecret=s3cret\n");
  // The final count of zero means every value below parsed without raising a report.
  qztest::AssertionRecorder recorder;
  const auto s = build();
  EXPECT_EQ(s->getNationType(), 7);
  EXPECT_EQ(s->getText(EServiceKey::AUTH_URL), std::wstring(255, L'u'));  // cut by the 256-character read
  // PS4ServiceArea is stored lower-cased: SiEE becomes siee.
  EXPECT_EQ(s->getText(EServiceKey::PS4ServiceArea), L"siee");
  EXPECT_EQ(s->getNarrowText(EServiceKey::AUTHENTIC_DOMAIN), std::string(255, 'u'));
  EXPECT_EQ(s->getNarrowText(EServiceKey::INFLUX_URL), korean.substr(0, 255));  // 85 whole characters
  EXPECT_EQ(s->getAuthenticPort(), 0);  // taken even when absent
  // 70000 does not fit in 16 bits and is still read whole.
  EXPECT_EQ(s->getUInt(EServiceKey::SERVERMANAGER_PORT), 70000u);
  EXPECT_FLOAT_EQ(s->getFloat(EServiceKey::garbageCollectObjectDistance), 1.5f);
  EXPECT_TRUE(s->getFlag(EServiceKey::isSaveLog));
  EXPECT_FALSE(s->getFlag(EServiceKey::isUseProxy));  // not a number: false
  // The 0 in the file overrides the true default seen when no file exists.
  EXPECT_FALSE(s->getFlag(EServiceKey::isUseServerDataTable));
  EXPECT_EQ(s->getWebType(), eWebType_BETAQA);
  EXPECT_EQ(s->getConsolePlatformType(), 0);  // read only for the CS services
  EXPECT_FALSE(s->isXbService());
  EXPECT_FALSE(s->isRebootCharacter());       // read only for DEV
  EXPECT_EQ(s->getTempDX12ShaderPath(), L"C:\\shader");
  EXPECT_EQ(s->getText(EServiceKey::WeGameClientSecret), L"s3cret");
  // CrcFileUrl is absent, so the built-in default for a plain non-DEV service is used.
  EXPECT_EQ(s->getText(EServiceKey::CrcFileUrl), L"https://gameinfo.stonemarrow.example/GameInfo/CRC");
  EXPECT_EQ(recorder.count(), 0u);
}

// REBOOTCHARACTER=10 reads as false, so it is not a plain non-zero test. consolePlatformType is
// matched with case: XB gives 2 and makes isXbService true, PS gives 1 and xb gives 0. An unknown
// WEB_TYPE falls back to LIVE. The default CRC path ends in the alphaqa path for DEV and _ALPHA
// types and in /GameInfo/CRC for CS.
TEST_F(GameServiceType, ServiceSpecificKeys) {
  struct Row {
    const char* body;
    bool reboot;
    int console;
    bool xb;
    EWebType web;
    const wchar_t* crcPath;
  } rows[] = {
      {"TYPE=DEV\nREBOOTCHARACTER=1\nWEB_TYPE=nope\n", true, 0, false, eWebType_LIVE, L"/smw/gameinfo/crc/alphaqa"},
      {"TYPE=DEV\nREBOOTCHARACTER=10\n", false, 0, false, eWebType_LIVE, L"/smw/gameinfo/crc/alphaqa"},
      {"TYPE=CS\nconsolePlatformType=XB\nWEB_TYPE=CERT\n", false, 2, true, eWebType_CERT, L"/GameInfo/CRC"},
      {"TYPE=CS_ALPHA\nconsolePlatformType=PS\n", false, 1, false, eWebType_LIVE, L"/smw/gameinfo/crc/alphaqa"},
      {"TYPE=CS\nconsolePlatformType=xb\n", false, 0, false, eWebType_LIVE, L"/GameInfo/CRC"},
  };
  for (const Row& row : rows) {
    writeService(row.body);
    const auto s = build();
    EXPECT_EQ(s->isRebootCharacter(), row.reboot) << row.body;
    EXPECT_EQ(s->getConsolePlatformType(), row.console) << row.body;
    EXPECT_EQ(s->isXbService(), row.xb) << row.body;
    EXPECT_EQ(s->getWebType(), row.web) << row.body;
    const std::wstring& crc = s->getText(EServiceKey::CrcFileUrl);
    EXPECT_TRUE(crc.ends_with(row.crcPath)) << row.body;
  }
  // An explicit CrcFileUrl replaces the type-based default entirely.
  writeService("TYPE=KR\nCrcFileUrl=http://mine/crc\n");
  EXPECT_EQ(build()->getText(EServiceKey::CrcFileUrl), L"http://mine/crc");
}

// These four keys are read even with TYPE=unknown, which stops the other keys in TypeTableRows, so
// they do not depend on the service type.
TEST_F(GameServiceType, CrashDumpAccountComesOnlyFromTheFile) {
  writeService("TYPE=unknown\n");
  auto s = build();
  EXPECT_EQ(s->getCrashDumpUploadAddress(), "");
  EXPECT_EQ(s->getCrashDumpUploadUser(), "");
  EXPECT_EQ(s->getCrashDumpUploadPassword(), "");
  EXPECT_EQ(s->getCrashDumpUploadPort(), 21u);
  writeService("TYPE=unknown\nCrashDumpUploadAddress=192.0.2.7\nCrashDumpUploadUser=dumper\n"
               "CrashDumpUploadPassword=pw\nCrashDumpUploadPort=2121\n");
  s = build();
  EXPECT_EQ(s->getCrashDumpUploadAddress(), "192.0.2.7");
  EXPECT_EQ(s->getCrashDumpUploadUser(), "dumper");
  EXPECT_EQ(s->getCrashDumpUploadPassword(), "pw");
  EXPECT_EQ(s->getCrashDumpUploadPort(), 2121u);
}

// Opens of a file counted by the kernel (inotify) while a watcher lives. Closes are watched too:
// the kernel merges an event into an identical unread one just before it.
class OpenCounter {
 public:
  // IN_NONBLOCK lets opens() return once the queue is drained instead of blocking; if inotify
  // cannot be set up, _fd stays negative and valid() reports it.
  explicit OpenCounter(const fs::path& file) : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (_fd >= 0) inotify_add_watch(_fd, file.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() {
    if (_fd >= 0) close(_fd);
  }
  bool valid() const { return _fd >= 0; }
  // Reads until read() returns 0 or -1 (EAGAIN on the drained non-blocking descriptor) and counts
  // events with IN_OPEN. Each event is a fixed header followed by len name bytes, so the loop
  // steps by both.
  int opens() {
    // alignas lets the buffer be read through inotify_event pointers.
    alignas(inotify_event) char buffer[4096];
    int n = 0;
    for (;;) {
      const ssize_t got = read(_fd, buffer, sizeof(buffer));
      if (got <= 0) return n;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++n;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int _fd;
};

// One build parses "service.ini" once, however many keys it holds ("Service.ini", the nation
// index's file, is the same file here and is not read again).
TEST_F(GameServiceType, ServiceIniIsReadOncePerBuild) {
  // 200 unused keys would show as many opens if the file were reopened per key; RES=_JP_ gives
  // nation index 3.
  std::string body = "TYPE=KR\nRES=_JP_\nPATCH_URL=http://patch/\nisUseProxy=1\n";
  for (int i = 0; i < 200; ++i) body += "unused" + std::to_string(i) + "=x\n";
  writeService(body);
  // The counter is created after writeService so that the test's own write is not counted.
  OpenCounter counter(base / "bin/service.ini");
  ASSERT_TRUE(counter.valid());
  const auto service = build();
  EXPECT_EQ(counter.opens(), 1);
  EXPECT_EQ(service->getServiceType(), eGameService_KR);  // and every key is still read
  EXPECT_STREQ(service->getPatchUrl(), L"http://patch/");
  EXPECT_TRUE(service->getFlag(EServiceKey::isUseProxy));
  // The service nation index comes from the same file's RES, read during the single open.
  EXPECT_EQ(service->getServiceNationIndex(), 3);
  EXPECT_EQ(service->getResourceNationIndex(), 3);  // no "Resource.ini": the service's nation
}

// findNationSuffix returns the suffix's table position and matches exactly with case; unknown,
// lower-case and null input all give 24, the same as _MAX_. Each table entry's narrow form must
// convert to its wide form.
TEST(NationSuffix, FindAndTable) {
  struct Row {
    const char* suffix;
    int want;
  } rows[] = {{"_DV_", 0}, {"", 1}, {"_EN_", 2}, {"_PL_", 23}, {"_MAX_", 24}, {"_en_", 24}, {nullptr, 24}};
  for (const Row& row : rows) EXPECT_EQ(qz::findNationSuffix(row.suffix), row.want) << (row.suffix ? row.suffix : "null");
  const auto& table = qz::getNationSuffixTable();
  for (const auto& entry : table) EXPECT_EQ(platform::utf8ToWide(entry.narrow), entry.wide);
  // Pins the table order: index 20 is _FPS_.
  EXPECT_STREQ(table[20].narrow, "_FPS_");
}

// With flag 0 the result is the RES suffix's position. With flag 1, _JP_ and _PL_ give 2, _CH_
// gives 4 and _TW_ gives 9, while _DV_, _MAX_ and the empty suffix give 0, 24 and 1. With no file
// at all the result is 24.
TEST_F(GameServiceType, ReadNationIndexRows) {
  struct Row {
    const char* res;  // null: no file at all
    int flag;
    int want;
  } rows[] = {
      {"_EN_", 0, 2}, {"", 0, 1},      {"_MAX_", 0, 24}, {"_JP_", 0, 3}, {"_JP_", 1, 2}, {"_CH_", 1, 4},
      {"_TW_", 1, 9}, {"_DV_", 1, 0},  {"_MAX_", 1, 24}, {"", 1, 1},     {"_PL_", 1, 2}, {nullptr, 0, 24},
  };
  for (const Row& row : rows) {
    // Clearing base and base/bin between rows keeps an earlier row's file from being found.
    fs::remove_all(base);
    if (row.res) qztest::writeFile(base / "Resource.ini", std::string("[SERVICE]\nRES=") + row.res + "\n");
    EXPECT_EQ(qz::readNationIndexIn(base.wstring(), L"Resource.ini", row.flag), row.want)
        << (row.res ? row.res : "no file") << " flag " << row.flag;
  }
  // base/bin wins over base; names match without case.
  qztest::writeFile(base / "bin/resource.INI", "[SERVICE]\nRES=_RU_\n");
  // _RU_ sits at index 5 of the suffix table.
  EXPECT_EQ(qz::readNationIndexIn(base.wstring(), L"Resource.ini", 0), 5);
  // The game resource folder paths were filled from the base folder on the way.
  const qz::GameResourceFolder folder = qz::getGameResourceFolder();
  EXPECT_EQ(folder.mapsPath, base.string() + "/Maps");
  EXPECT_EQ(folder.basePaths[0], base.string());
  EXPECT_EQ(folder.fifteenEffectBinMeshPath, base.string() + "/fifteen_effect/effectbin/mesh");
}

// getResourceNationIndex takes Resource.ini in base first, then the service file's RES, then the
// empty suffix (index 1). getServiceNationIndex reads only the service file, so adding
// Resource.ini with _DE_ (7) leaves it at 12 (_TH_).
TEST_F(GameServiceType, NationIndicesFallBackToServiceIni) {
  qztest::LogRecorder logs;
  writeService("TYPE=KR\n");
  auto s = build();
  EXPECT_EQ(s->getResourceNationIndex(), 1);  // no RES anywhere: the empty suffix, nothing logged
  EXPECT_TRUE(logs.records().empty());
  writeService("TYPE=KR\nRES=_TH_\n");
  s = build();
  EXPECT_EQ(s->getResourceNationIndex(), 12);  // no Resource.ini: the service file's RES
  EXPECT_EQ(s->getServiceNationIndex(), 12);
  qztest::writeFile(base / "Resource.ini", "[SERVICE]\nRES=_DE_\n");
  s = build();
  EXPECT_EQ(s->getResourceNationIndex(), 7);
  EXPECT_EQ(s->getServiceNationIndex(), 12);
}

// The first build of the process-wide record in a game folder whose file holds a bad number and an
// unknown RES: the cast raises a report and the unknown resource type is logged, both while the
// record is being built. A log sink that (like the Foundation's start-up log) asks for the log
// folder and the assertion flags must neither deadlock nor re-enter the construction.
TEST_F(GameServiceType, BadNumberAndUnknownResourceDuringFirstBuild) {
  // nationType=abc makes the cast fail and _BAD_ is not in the suffix table; REBOOTCHARACTER=1
  // under DEV changes folder 16, and isPSUserTiketUse=1 is a report switch.
  writeService("TYPE=DEV\nnationType=abc\nRES=_BAD_\nREBOOTCHARACTER=1\nisPSUserTiketUse=1\n");
  // Both variables point into the temp folder so the folder lookups made during the first build
  // stay inside it.
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
  // With the current folder at base/bin, the process-wide instance resolves the log folder to
  // base/Log/.
  qztest::ScopedCurrentDir cwd(base / "bin");
  qztest::AssertionRecorder assertions;
  std::vector<qz::LogRecord> records;
  std::wstring logFolderSeen;
  bool flagsSeenDuringBuild = true;
  // The sink re-enters the Foundation from inside the build by asking for folder 3 and peeking at
  // the assertion flags; both must answer with build-time values rather than block or start
  // another build.
  const qz::LogSink previous = qz::setLogSink([&](const qz::LogRecord& record) {
    records.push_back(record);
    logFolderSeen = qz::getGameFolderPath(3);
    flagsSeenDuringBuild = qz::peekAssertionServiceFlags().isPSUserTiketUse;
  });

  // getBuiltInstance only peeks, so null here requires that nothing in this process has finished a
  // build yet.
  EXPECT_EQ(QZGameServiceType::getBuiltInstance(), nullptr);
  const QZGameServiceType& service = QZGameServiceType::getInstance();
  // The old sink goes back at once because this lambda captures locals by reference.
  qz::setLogSink(previous);

  EXPECT_EQ(QZGameServiceType::getBuiltInstance(), &service);
  EXPECT_EQ(service.getNationType(), 0);  // the cast's value for no digits
  // _BAD_ gets 24, the not-found index.
  EXPECT_EQ(service.getResourceNationIndex(), 24);
  ASSERT_EQ(assertions.count(), 1u);      // the bad number; the log raises none
  EXPECT_EQ(assertions.reports()[0].expression, "isCasted");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, qz::eLogCritical);
  EXPECT_EQ(records[0].serviceLevel, qz::eServiceLog_None);
  EXPECT_NE(records[0].message.find(L"resourceType"), std::wstring::npos);
  EXPECT_EQ(logFolderSeen, base.wstring() + L"/Log/");
  EXPECT_FALSE(flagsSeenDuringBuild);  // defaults while building

  // Now built: the final table carries the service's flags, and the switch silences reports.
  EXPECT_EQ(qz::getGameFolderPath(16), base.wstring() + L"/StringTable//TranslationData_Reboot/");
  EXPECT_TRUE(qz::peekAssertionServiceFlags().isPSUserTiketUse);
  // This cast fails as before, but isPSUserTiketUse=1 in the built record suppresses the report,
  // so the count stays 1.
  qz::castToInt32(L"x", 0);
  EXPECT_EQ(assertions.count(), 1u);
}

// Concurrent first calls wait for one build; the folder table is built once from its flags.
TEST_F(GameServiceType, ConcurrentFirstCalls) {
  // Every slot must show the Reboot path, which only the finished record's flags produce.
  writeService("TYPE=DEV\nREBOOTCHARACTER=1\n");
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
  qztest::ScopedCurrentDir cwd(base / "bin");
  std::vector<std::thread> threads;
  std::vector<std::wstring> slots(8);
  std::vector<const QZGameServiceType*> instances(8);
  for (int i = 0; i < 8; ++i) {
    // Odd threads build first and then ask for folder 16; even threads ask for the folder first,
    // so both orders race into the first build.
    threads.emplace_back([&, i] {
      if (i % 2) instances[i] = &QZGameServiceType::getInstance();
      slots[i] = qz::getGameFolderPath(16);
      if (!(i % 2)) instances[i] = &QZGameServiceType::getInstance();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(instances[i], &QZGameServiceType::getInstance());
    EXPECT_EQ(slots[i], base.wstring() + L"/StringTable//TranslationData_Reboot/");
  }
}

// Each switch alone turns every later report off once the record is built.
class ReportSwitch : public GameServiceType, public ::testing::WithParamInterface<const char*> {};

// The first failing cast proves reports are on; after the build with one switch set, the same cast
// raises none.
TEST_P(ReportSwitch, SilencesReportsOnceBuilt) {
  writeService(std::string("TYPE=KR\n") + GetParam() + "\n");
  qztest::ScopedCurrentDir cwd(base / "bin");
  qztest::AssertionRecorder assertions;
  qz::castToInt32(L"x", 0);
  EXPECT_EQ(assertions.count(), 1u);
  QZGameServiceType::getInstance();
  qz::castToInt32(L"x", 0);
  EXPECT_EQ(assertions.count(), 1u);
}

// A non-empty tempDX12ShaderPath counts as a switch just like the two flags.
INSTANTIATE_TEST_SUITE_P(Switches, ReportSwitch,
                         ::testing::Values("isPSUserTiketUse=1", "isIgnoreAssertAndLuaError=1",
                                           "tempDX12ShaderPath=D:\\cache"));

// isPSUserTiketUse=0 does not count as set, so a failing cast still reports after the build.
TEST_F(GameServiceType, ReportsStayOnWithoutTheSwitches) {
  writeService("TYPE=KR\nisPSUserTiketUse=0\n");
  qztest::ScopedCurrentDir cwd(base / "bin");
  qztest::AssertionRecorder assertions;
  QZGameServiceType::getInstance();
  qz::castToInt32(L"x", 0);
  EXPECT_EQ(assertions.count(), 1u);
}

}  // namespace
