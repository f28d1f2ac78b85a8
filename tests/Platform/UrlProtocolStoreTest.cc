// The XDG store of URL protocols with HOME and the XDG folders in a temporary folder: commands that
// a real desktop-entry reader (gio) runs with the link as the one argument whatever the program's
// folder holds, refused names, the entry that must exist before a command is written, failures
// that leave the files alone, and mimeapps.list reached through a symbolic link.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/UrlProtocolStore.h"
#include "tools/fixtures/TempDir.h"
#include "tests/support/UrlHandlerProbe.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProtocol[] = "lumenforge-smw-NA";

// HOME and the XDG folders in a fresh temporary folder (each test runs in its own process).
struct XdgHome {
  XdgHome() {
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  fs::path entry() const { return dir / "data/applications" / (std::string(kProtocol) + ".desktop"); }
  fs::path list() const { return dir / "config/mimeapps.list"; }
  qztest::TempDir dir;
};

bool Register(const std::string& protocol, const fs::path& program) {
  std::string error;
  const bool created = platform::createUrlProtocolEntry(protocol, &error);
  const bool written = created && platform::writeUrlProtocolCommand(protocol, platform::urlProtocolCommandFor(program),
                                                                     &error);
  EXPECT_TRUE(written) << error;
  return written;
}

TEST(UrlProtocolStore, PlainProgramPathStaysUnquoted) {
  // Readers that only split at blanks (xdg-utils) find such a program too.
  EXPECT_EQ(platform::urlProtocolCommandFor("/opt/game/StonemarrowLauncher.exe"),
            "/opt/game/StonemarrowLauncher.exe %u");
  EXPECT_EQ(platform::urlProtocolCommandFor("/opt/my games/StonemarrowLauncher.exe"),
            "\"/opt/my games/StonemarrowLauncher.exe\" %u");
  // A control character at the start would be trimmed off the value by the desktop's reader.
  EXPECT_EQ(platform::urlProtocolCommandFor("\fL.exe"), "\"\fL.exe\" %u");
  EXPECT_EQ(platform::urlProtocolCommandFor("\vL.exe"), "\"\vL.exe\" %u");
}

// Folders with blanks, quotes and shell characters: gio reads the entry, runs the program from
// that folder and hands it the link, quotes, semicolons and switches included, as one argument;
// nothing else runs. (A '%' in the folder is written as the rules say, "%%", which gio's loader
// does not accept.)
TEST(UrlProtocolStore, DesktopReaderRunsTheProgramWithTheLinkAsOneArgument) {
  const char* folders[] = {"plain", "my games", "quote\"s and 'single'", "dollar $HOME `id`", "back\\slash",
                           "semi;colon&pipe|(x)", "tab\tand\nnewline", "~tilde #hash *?"};
  const std::string url = "lumenforge-smw-NA://login?a=1&b=\"x y\";$(touch pwned) --FORCE_HTTP %u";
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    XdgHome home;
    const fs::path program = home.dir / "install" / folder / "StonemarrowLauncher.exe";
    const fs::path record = home.dir / "record.txt";
    fs::create_directories(program.parent_path());
    qztest::writeArgumentRecorder(program, record);
    ASSERT_TRUE(Register(kProtocol, program));

    std::string output;
    ASSERT_EQ(qztest::runProgramWithOutput({"/usr/bin/gio", "launch", home.entry().string(), url}, output), 0)
        << output;
    EXPECT_EQ(qztest::waitForRecord(record), qztest::argumentRecord({url}));
    EXPECT_FALSE(fs::exists(home.dir / "install" / folder / "pwned"));
  }
}

TEST(UrlProtocolStore, RefusesNamesThatAreNoSchemes) {
  XdgHome home;
  for (const char* name : {"", "../escape", "a/b", "1abc", "has blank", "line\nbreak", "key=value", "-dash",
                           "lumenforge-smw-NA/../../x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::isValidUrlProtocolName(name));
    std::string error;
    EXPECT_FALSE(platform::createUrlProtocolEntry(name, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::writeUrlProtocolCommand(name, "x %u", &error));
    std::string command;
    EXPECT_FALSE(platform::readUrlProtocolCommand(name, command));
  }
  EXPECT_FALSE(fs::exists(home.dir / "data"));
  EXPECT_FALSE(fs::exists(home.list()));
  for (const char* name : {"lumenforge-smw-NA", "lumenforge-smw-SEA-ALPHA", "a+b.c-d", "Z9"}) {
    EXPECT_TRUE(platform::isValidUrlProtocolName(name)) << name;
  }
}

TEST(UrlProtocolStore, CommandNeedsAnEntryAndAnUnreadableStoreIsLeftAlone) {
  {
    XdgHome home;
    std::string error;
    EXPECT_FALSE(platform::writeUrlProtocolCommand(kProtocol, "/x %u", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(home.entry()));
    std::string command;
    EXPECT_FALSE(platform::readUrlProtocolCommand(kProtocol, command));
  }
  {
    // The data folder is a file: nothing can be created, and mimeapps.list is not touched.
    XdgHome home;
    qztest::writeFile(home.dir / "data", "a file");
    qztest::writeFile(home.list(), "[Default Applications]\n");
    std::string error;
    EXPECT_FALSE(platform::createUrlProtocolEntry(kProtocol, &error));
    EXPECT_NE(error.find("data"), std::string::npos) << error;
    EXPECT_EQ(qztest::readFile(home.list()), "[Default Applications]\n");
  }
}

// A mimeapps.list kept elsewhere and linked stays a link; the file it points at gets the change.
TEST(UrlProtocolStore, LinkedMimeAppsListStaysALink) {
  XdgHome home;
  const fs::path real = home.dir / "dotfiles/mimeapps.list";
  qztest::writeFile(real, "[Default Applications]\ntext/html=browser.desktop\n");
  fs::create_directories(home.list().parent_path());
  fs::create_symlink(real, home.list());
  ASSERT_TRUE(Register(kProtocol, "/opt/game/StonemarrowLauncher.exe"));
  EXPECT_TRUE(fs::is_symlink(home.list()));
  EXPECT_EQ(qztest::readFile(real),
            "[Default Applications]\ntext/html=browser.desktop\n"
            "x-scheme-handler/lumenforge-smw-NA=lumenforge-smw-NA.desktop\n"
            "x-scheme-handler/lumenforge-smw-na=lumenforge-smw-NA.desktop\n");
  std::string command;
  ASSERT_TRUE(platform::readUrlProtocolCommand(kProtocol, command));
  EXPECT_EQ(command, "/opt/game/StonemarrowLauncher.exe %u");
}

}  // namespace

namespace {

// The desktop's answer for a MIME type's default handler: gio's (the last line of a key wins) and
// xdg-mime's (the first wins), each the entry's name alone. gio answers in a sentence whose words
// and quotes follow the locale and its character set ("Default application for “type”: name"): it
// runs in the C locale, and only the name after the sentence's last ": " counts.
std::vector<std::string> DefaultHandlers(const std::string& type) {
  std::string gio, xdg;
  EXPECT_EQ(qztest::runProgramWithOutput({"/usr/bin/env", "LC_ALL=C", "LANGUAGE=", "/usr/bin/gio", "mime", type}, gio), 0)
      << gio;
  EXPECT_EQ(qztest::runProgramWithOutput({"/usr/bin/env", "LC_ALL=C", "/usr/bin/xdg-mime", "query", "default", type},
                                         xdg),
            0)
      << xdg;
  const std::string sentence = gio.substr(0, gio.find('\n'));
  const size_t colon = sentence.rfind(": ");
  return {colon == std::string::npos ? sentence : sentence.substr(colon + 2), xdg};
}

// A stale handler that also takes the scheme, so that a reader that finds its name can use it.
void WriteStaleHandler(const XdgHome& home) {
  qztest::writeFile(home.dir / "data/applications/stale.desktop",
                    "[Desktop Entry]\nType=Application\nName=stale\nNoDisplay=true\nExec=/bin/true %u\n"
                    "MimeType=x-scheme-handler/lumenforge-smw-NA;x-scheme-handler/lumenforge-smw-na;\n");
}

}  // namespace

// A key written twice (in one group or in two groups of one name) is replaced in every place: the
// desktop's readers, whichever occurrence they take, name our entry as the default handler.
TEST(UrlProtocolStore, EveryOccurrenceOfADefaultHandlerIsReplaced) {
  const std::string association = "x-scheme-handler/lumenforge-smw-NA=stale.desktop;\n";
  const std::string lists[] = {
      "[Default Applications]\n"
      "x-scheme-handler/lumenforge-smw-NA=stale.desktop\n"
      "x-scheme-handler/lumenforge-smw-na=stale.desktop\n"
      "x-scheme-handler/lumenforge-smw-NA=stale.desktop\n"
      "x-scheme-handler/lumenforge-smw-na = stale.desktop\n",
      "[Default Applications]\n"
      "x-scheme-handler/lumenforge-smw-NA=stale.desktop\n"
      "[Added Associations]\n" + association +
      "[Default Applications]\n"
      "x-scheme-handler/lumenforge-smw-NA=stale.desktop\n"
      "x-scheme-handler/lumenforge-smw-na=stale.desktop\n",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    XdgHome home;
    WriteStaleHandler(home);
    qztest::writeFile(home.list(), list);
    // gio takes only entries whose program exists.
    const fs::path program = home.dir / "game/StonemarrowLauncher.exe";
    fs::create_directories(program.parent_path());
    qztest::writeArgumentRecorder(program, home.dir / "record.txt");
    ASSERT_TRUE(Register(kProtocol, program));
    for (const char* type : {"x-scheme-handler/lumenforge-smw-NA", "x-scheme-handler/lumenforge-smw-na"}) {
      const std::vector<std::string> expected{"lumenforge-smw-NA.desktop", "lumenforge-smw-NA.desktop\n"};
      EXPECT_EQ(DefaultHandlers(type), expected) << type << "\n" << qztest::readFile(home.list());
    }
    // Another group's line of the same key is no default handler and stays.
    const bool hasOtherGroup = list.find("[Added Associations]") != std::string::npos;
    EXPECT_EQ(qztest::readFile(home.list()).find("[Added Associations]\n" + association) != std::string::npos,
              hasOtherGroup);
  }
}

// An existing entry whose Exec line is there twice: the command read is the one the desktop runs
// (the last), and a new command replaces both, so the desktop runs the new program.
TEST(UrlProtocolStore, EveryExecLineOfAnExistingEntryIsReplaced) {
  XdgHome home;
  const fs::path stale = home.dir / "stale/StonemarrowLauncher.exe";
  const fs::path program = home.dir / "new place/StonemarrowLauncher.exe";
  const fs::path staleRecord = home.dir / "stale.txt";
  const fs::path record = home.dir / "record.txt";
  fs::create_directories(stale.parent_path());
  fs::create_directories(program.parent_path());
  qztest::writeArgumentRecorder(stale, staleRecord);
  qztest::writeArgumentRecorder(program, record);
  qztest::writeFile(home.entry(), "[Desktop Entry]\nType=Application\nName=x\nNoDisplay=true\n"
                                  "Exec=/bin/false %u\nMimeType=x-scheme-handler/lumenforge-smw-NA;\n"
                                  "Exec = " + platform::urlProtocolCommandFor(stale) + "\n");
  std::string command;
  ASSERT_TRUE(platform::readUrlProtocolCommand(kProtocol, command));
  EXPECT_EQ(command, platform::urlProtocolCommandFor(stale));

  std::string error;
  ASSERT_TRUE(platform::writeUrlProtocolCommand(kProtocol, platform::urlProtocolCommandFor(program), &error)) << error;
  ASSERT_TRUE(platform::readUrlProtocolCommand(kProtocol, command));
  EXPECT_EQ(command, platform::urlProtocolCommandFor(program));
  const std::string url = "lumenforge-smw-NA://login?a=1";
  std::string output;
  ASSERT_EQ(qztest::runProgramWithOutput({"/usr/bin/gio", "launch", home.entry().string(), url}, output), 0) << output;
  EXPECT_EQ(qztest::waitForRecord(record), qztest::argumentRecord({url}));
  EXPECT_FALSE(fs::exists(staleRecord));
}
