// The launcher executable: every process of it starts here.
#include <string>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/run_main.h"
#include "QZLauncherCEF/cefclient/launcher/qt_launcher_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  client::QtLauncherPlatform platform;
  return client::RunMain(arguments, platform);
}
