/*
 * Tests the client app: the process type read from the --type switch, and the table of switches
 * added for GPU and off-screen rendering. They also check how a policy callback and a UseGPU file
 * in the current directory decide the GPU, how the launcher option file drives the default policy,
 * and the hooks the fake engine calls. The current-directory and singleton swaps must stay in
 * scope for each check, because the code reads the flag file and the options from there.
 */
#include <gtest/gtest.h>

#include "QZLauncherCEF/cefclient/browser/client_app_browser.h"
#include "QZLauncherCEF/cefclient/browser/client_app_other.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "tests/environment/GameOptionTestUtil.h"
#include "tests/support/ScopedInstance.h"
#include "tools/fixtures/TempDir.h"

namespace {

using client::ClientApp;
using client::ClientAppBrowser;
using Strings = std::vector<std::string>;

// Only an exact, lowercase "renderer" value gives a renderer. A missing --type gives the browser,
// while any other value, a different case, or the switch without a value gives Other.
TEST(ClientApp, ProcessTypeFromTheTypeSwitch) {
  struct Case {
    Strings argv;
    ClientApp::ProcessType type;
  } cases[] = {
      {{"launcher"}, ClientApp::BrowserProcess},
      {{"launcher", "--steam"}, ClientApp::BrowserProcess},
      {{"launcher", "--type=renderer"}, ClientApp::RendererProcess},
      {{"launcher", "--type=gpu-process"}, ClientApp::OtherProcess},
      {{"launcher", "--type=Renderer"}, ClientApp::OtherProcess},
      {{"launcher", "--type"}, ClientApp::OtherProcess},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientApp::GetProcessType(engine::CommandLine::FromArgv(c.argv)), c.type) << c.argv.back();
  }
}

// Without off-screen rendering, a false policy and a missing flag file each add the three GPU-off
// switches, and both together add them twice. With off-screen rendering, --disable-pdf-extension
// leaves out disable-surfaces, and --enable-gpu with --disable-extensions leaves only the
// begin-frame switch.
TEST(ClientAppBrowser, CommandLineAdditionsTable) {
  const Strings gpu_off{"disable-gpu", "disable-gpu-compositing", "disable-webgl"};
  auto concat = [](Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    Strings argv;
    bool gpu_option;
    bool use_gpu_file;
    Strings expected;
  } cases[] = {
      {{"l"}, true, true, {}},
      {{"l"}, true, false, gpu_off},
      {{"l"}, false, true, gpu_off},
      {{"l"}, false, false, concat(gpu_off, gpu_off)},
      {{"l", "--off-screen-rendering-enabled"}, true, true,
       {"disable-surfaces", "disable-gpu", "disable-gpu-compositing", "enable-begin-frame-scheduling"}},
      {{"l", "--off-screen-rendering-enabled", "--enable-gpu", "--disable-extensions"}, true, true,
       {"enable-begin-frame-scheduling"}},
      {{"l", "--off-screen-rendering-enabled", "--disable-pdf-extension"}, true, true,
       {"disable-gpu", "disable-gpu-compositing", "enable-begin-frame-scheduling"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientAppBrowser::ComputeCommandLineAdditions(engine::CommandLine::FromArgv(c.argv),
                                                            c.gpu_option, c.use_gpu_file),
              c.expected);
  }
}

TEST(ClientAppBrowser, GpuStaysOffWithoutTheFlagFileAndSubProcessesAreUntouched) {
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd(dir.path());
  int policy_calls = 0;
  // The policy callback counts its calls and always allows the GPU, so only the flag file decides
  // here.
  ClientAppBrowser app([&] {
    ++policy_calls;
    return true;
  });

  auto line = engine::CommandLine::FromArgv(Strings{"l"});
  // The temporary directory has no UseGPU file, so the GPU is switched off even though the policy
  // allows it.
  app.OnBeforeCommandLineProcessing("", line);
  EXPECT_TRUE(line.HasSwitch("disable-gpu"));
  EXPECT_TRUE(line.HasSwitch("disable-webgl"));

  // With the flag file present and the policy true, nothing is added to the command line.
  qztest::writeFile(dir / "UseGPU", "");
  auto with_file = engine::CommandLine::FromArgv(Strings{"l"});
  app.OnBeforeCommandLineProcessing("", with_file);
  EXPECT_FALSE(with_file.HasSwitches());
  EXPECT_EQ(policy_calls, 2);

  // For a sub-process type, the line keeps only its own off-screen switch and the policy is not
  // consulted.
  for (const char* type : {"renderer", "gpu-process"}) {
    auto sub = engine::CommandLine::FromArgv(Strings{"l", "--off-screen-rendering-enabled"});
    app.OnBeforeCommandLineProcessing(type, sub);
    EXPECT_EQ(sub.GetSwitches().size(), 1u) << type;
  }
  EXPECT_EQ(policy_calls, 2);  // the GPU policy never runs for a sub-process
}

// The launcher's own policy: the game options decide, and the launcher option file is saved.
TEST(ClientAppBrowser, TheLauncherOptionsDecideTheGpu) {
  envtest::OptionSandbox sandbox;
  qztest::ScopedCurrentDir cwd(sandbox.box.cwd);
  qztest::writeFile(sandbox.box.cwd / "UseGPU", "");
  sandbox.writeGameFile("width = 1920\nheight = 1080\n");  // without it the launcher file is not read
  qztest::ScopedInstance<LauncherConfig> config_swap(sandbox.config.get());
  struct Case {
    const char* launcher_file;  // null: missing
    bool gpu;
  } cases[] = {
      {nullptr, true},
      {"LauncherResourceType = 2\nlauncherGpu = 1\n", true},
      {"LauncherResourceType = 2\nlauncherGpu = 0\n", false},
  };
  // Each case first removes the launcher option file, then writes one only when given. A missing
  // file leaves the GPU on.
  for (const Case& c : cases) {
    std::filesystem::remove(sandbox.launcherFile());
    if (c.launcher_file) sandbox.writeLauncherFile(c.launcher_file);
    auto options = sandbox.make();
    qztest::ScopedInstance<GameOption> options_swap(options.get());
    ClientAppBrowser app;  // the launcher's own policy
    auto line = engine::CommandLine::FromArgv(Strings{"l"});
    app.OnBeforeCommandLineProcessing("", line);
    EXPECT_EQ(line.HasSwitch("disable-gpu"), !c.gpu) << (c.launcher_file ? c.launcher_file : "missing");
    EXPECT_EQ(line.HasSwitch("disable-webgl"), !c.gpu);
    // A missing launcher option file is written at once.
    EXPECT_TRUE(std::filesystem::exists(sandbox.launcherFile()));
  }
}

// Running the browser process on the fake engine returns -1 and registers the "client" scheme as
// standard. Initializing then stores cookies in "./" with session cookies persisted and no extra
// cookie schemes.
TEST(ClientAppBrowser, EngineHooksRegisterTheSchemeAndSetUpCookies) {
  engine::FakeEngine fake;
  auto app = std::make_shared<ClientAppBrowser>([] { return true; });
  char arg0[] = "launcher";
  char* argv[] = {arg0};
  EXPECT_EQ(fake.ExecuteProcess({1, argv}, app), -1);
  EXPECT_EQ(fake.registered_schemes(), Strings{"client:standard"});
  ASSERT_TRUE(fake.Initialize({1, argv}, {}, app));
  EXPECT_EQ(fake.cookie_manager().storage_path, "./");
  EXPECT_TRUE(fake.cookie_manager().persist_session_cookies);
  EXPECT_TRUE(fake.cookie_manager().schemes_.empty());

  auto other = std::make_shared<client::ClientAppOther>();
  char type[] = "--type=utility";
  char* sub_argv[] = {arg0, type};
  // For a --type=utility sub-process, ExecuteProcess passes on the exit code the fake was given.
  fake.set_sub_process_exit_code(3);
  EXPECT_EQ(fake.ExecuteProcess({2, sub_argv}, other), 3);
  EXPECT_EQ(other->GetBrowserProcessHandler(), nullptr);
}

}  // namespace
