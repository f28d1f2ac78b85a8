// The launcher's main window (and every window a page opens): a top-level window without frame
// or caption hosting one browser window, with the splash the launcher shows while its page loads,
// the 10 ms window timer (progress and the start-up watchdog), the close path that cancels a
// running patch, and the operations the page's requests reach through the root window manager.
//
// The native windows come from the installed NativeWindowKit (Qt in the launcher, a recording
// kit in tests); the browser from the installed engine.
//
// Process-wide state shared by all root windows: the window size (1450 x 800 logical pixels;
// 1100 x 600 for the second game, 955 x 660 in mini mode), and the start-up flags page loaded,
// page ready and splash hold, and the pending "Start Patcher" event. The flags are atomics: the
// UI thread writes them, any thread may read them.
//
// Made by RootWindowWin::CreateInstance (the manager's root window factory). Every operation
// runs on the UI thread except InitAsPopup, which may run on an engine thread. When the last
// reference goes on another thread, the window is deleted on the UI thread.
//
// The patch and cleanup runs go on one worker thread of the window; it reports through channel 0
// of the patcher message queue only (the window's timer shows each message in the page). The
// window joins its worker when its native window goes and in its destructor, after asking a
// running flow to stop, so no flow outlives the window.
//
// The main window registers the launcher's URL protocol on a thread of its own, started by Init
// and joined in the destructor and before the launcher ends itself: the desktop entry's durable
// writes run while the page loads, never on the UI thread the engine's page load needs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/browser_window.h"
#include "QZLauncherCEF/cefclient/browser/download_size_figure.h"
#include "QZLauncherCEF/cefclient/browser/native_window.h"
#include "QZLauncherCEF/cefclient/browser/root_window.h"
#include "QZLauncherCEF/cefclient/browser/steam_api.h"

struct QZPatcherMessage;

namespace client {

class SplashScreen;

class RootWindowWin : public RootWindow,
                      public BrowserWindow::Delegate,
                      public NativeWindow::Delegate,
                      public std::enable_shared_from_this<RootWindowWin> {
 public:
  // A new window, owned by shared references; its last reference deletes it on the UI thread.
  static std::shared_ptr<RootWindowWin> CreateInstance();
  // The deleter CreateInstance uses (for windows of derived classes too).
  static void DeleteOnMainThread(RootWindowWin* window);

  RootWindowWin();
  ~RootWindowWin() override;
  RootWindowWin(const RootWindowWin&) = delete;
  RootWindowWin& operator=(const RootWindowWin&) = delete;

  // ---- RootWindow: window initialisation and page ready ----------------------------------------
  void Init(RootWindow::Delegate* delegate, bool with_controls, bool with_osr, const engine::Rect& bounds,
            const engine::BrowserSettings& settings, const std::string& url) override;
  void InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                   const engine::PopupFeatures& popup_features, engine::WindowInfo& window_info,
                   engine::ClientPtr& client, engine::BrowserSettings& settings) override;
  void OnPageReady() override;
  void Hide() override;

  // ---- RootWindow: server choice, options, language and account actions ------------------------
  void SetServiceLanguage(int language_index, bool download) override;
  void ApplyOptionLanguage(int resource_type, bool download) override;
  bool DownloadServiceIniByIndex(int index) override;
  bool DownloadServiceIniForServer(const std::string& server) override;
  void SelectServer(const std::string& server) override;
  void SelectServerFile(const std::string& server) override;
  void SendSelectedServer() override;
  void NoOperation() override {}
  void SetStartArgument(const std::string& argument) override;
  void RequestAutoPlay() override;
  void OpenUrl(const std::string& url) override;
  void SendOptions() override;
  void SendErrorReport() override;
  void SendLauncherKey() override;
  void SendLanguage() override;
  void PushLauncherKey(const std::string& key) override;
  void SetEventLogFlags(const std::string& event_log, const std::string& family) override;
  void SendCapsLockState() override;
  void ResetUserCache() override;
  void DeleteSnsCookies(const std::string& url) override;
  void CompleteAccountToken(const std::string& token, const std::string& extra) override;

  // ---- RootWindow: patch, game and logins ------------------------------------------------------
  void StartPatch() override;
  void StartCleanup() override;
  void CheckClientRunning() override;
  void CheckSteamGuard() override;
  // Ends the launcher with exit code 9 when this process runs under the launcher's image name.
  void TerminateOwnProcess() override;
  bool ForceGameClose() override;
  bool StartGame(const std::string& argument) override;
  void GoogleLogin(const std::string& argument) override;
  void SnsOAuthLogin(const std::string& first, const std::string& second) override;
  void SetSnsLocalHost(const std::string& host) override;

  // ---- RootWindow: the native window -----------------------------------------------------------
  void SetDisplayMode(int mode) override;
  void ShowErrorBox(const std::string& text) override;
  void Show(int mode) override;
  void Minimize() override;
  void SetBounds(int x, int y, int width, int height) override;
  void Close(bool force) override;
  void CloseSavingOptions() override;
  void SetDeviceScaleFactor(float device_scale_factor) override;
  float GetDeviceScaleFactor() const override;
  engine::BrowserPtr GetBrowser() const override;
  engine::WindowHandle GetWindowHandle() const override;

  // ---- window parts ------------------------------------------------------------------------------
  // Makes the browser window for `url` (windowed; the off-screen kind is not available), replacing
  // any previous one.
  void CreateBrowserWindow(const std::string& url);
  // Makes the native window with its splash, browser and timer.
  void CreateRootWindow(const engine::BrowserSettings& settings);
  // One tick of the 10 ms window timer: the progress handler, the start-up watchdog, and the watch
  // for the end of a running game.
  void OnTimer();
  // While the page has been told that the game runs, looks again about once a second and tells
  // the page ("alreadyRun( 0)") as soon as the game has ended.
  void WatchGameEnd();
  // The progress handler of the window timer (one queued patch message per tick).
  virtual void OnPatchTimer();
  // The Steam hand-over of "Ready": starts Steam for a launch with the "steam" switch, hands the
  // page the auth ticket (as hexadecimal text, never logged) and, for the second game, the language.
  virtual void SendSteamState();
  virtual bool InitSteam();
  // Steam callback 163 (registered while the window lives).
  void OnAuthSessionTicketResponse(const SteamAuthSessionTicketResponse& response);
  // The launch has the "steam" switch (as of the last SendSteamState).
  bool steam_launch() const { return steam_launch_; }
  // The language code of "Resource.ini" in the working folder ("EN" without the file).
  std::string ReadResourceLanguage() const;
  // Fetches the region's service file before a patch starts.
  virtual void RefreshRegionServiceIni();
  // WM_CLOSE: pushes the cancel message (main window), closes the browser, sends "User Cancel"
  // and stops telemetry. True when the close is under way and the window must stay for now.
  bool OnClose();

  // Page calls of the first state the page gets.
  void SendVersion(const std::wstring& version);
  void SendMacAddr(const std::wstring& mac);
  void SendLauncherDisplayMode();

  // ---- progress bridge (root_window_win_progress.cc) ---------------------------------------------
  // Page calls of the progress display. Texts reach the page only as escaped string literals.
  void SendDownloadProgress(int percent);
  void SendFileDownloadProgress(int percent);
  void SendPatchButtonState(int state);
  // Size text A of a size in kilobytes ("2.00MB").
  void SendDownloadFileSizeFull(float kilobytes);
  void SendDownloadFileSizeNow(std::uint64_t bytes);
  // A download of `total` bytes starts: SIZE shows 0 of that total. UI thread.
  void ShowNewDownloadSize(std::uint64_t total);
  // The shown speed is smoothed over five reports, process-wide; a 0 shows at once.
  void SendDownloadSpeed(double bytes_per_second);
  void SendDownloadSpeedText(const std::wstring& text);
  void SendPatchTime(int minutes, int seconds);
  void SendMessageText(const std::wstring& text);
  void SendMessageText2(const std::wstring& text, int n);
  // done / total in percent, truncated and clamped to 0..100 (0 when total is 0).
  static int ComputePercent(std::uint64_t done, std::uint64_t total);
  // Size text B ("1.50 KB").
  static std::wstring FormatByteSize(std::uint64_t bytes);
  // The item text of a message: its name with '/' for '\\', after its status when it has one
  // ("status[name]"); empty without a name.
  static std::wstring BuildItemStatusText(const QZPatcherMessage& message);
  // The remaining-time estimates (at most one page call per 2.5 s).
  void UpdateTimeEstimateByPercent(double a, double b, double c);
  void UpdateTimeEstimateByCount(double total, double done);
  // The five-sample speed smoothing starts anew (a new run, and tests).
  static void ResetSpeedSmoothing();

  // ---- patch and cleanup threads (root_window_win_patch.cc) --------------------------------------
  // The process-wide run state the page requests consult. Any thread.
  struct PatchThreadState {
    bool patch_started = false;   // a patch run was started and has not ended yet
    bool patch_finished = false;  // the last patch run has ended
    bool patch_failed = false;    // the last patch run failed
    bool cleanup_started = false; // a repair was started in this process
    bool cleanup_running = false; // a repair runs now
    bool failure_unshown = false; // a run or repair failed and the page has not been told yet
  };
  static PatchThreadState GetPatchThreadState();
  // Tests only: a step the patch worker's end runs between setting "finished" and clearing
  // "started", with the run lock held (the step must not ask for the run state). Set and cleared
  // while no worker runs; empty: no step.
  static void SetRunEndStepForTest(std::function<void()> step);
  // Whether the game counts as running: it runs and the QA override "ignoreRunningGame" is 0.
  static bool GameCountsAsRunning();
  // Asks a running flow to stop and waits for the worker to end. UI thread.
  void StopWorker();

  // The cached layout sizes (device pixels, read on first use).
  static int GetButtonWidth();
  static int GetUrlBarHeight();
  // Registers the windows' look (class name and background) once per process.
  static void RegisterRootWindowClass(const std::wstring& class_name, std::uint32_t background);

  // Process-wide state (see the file comment).
  static engine::Size GetWindowSize();
  static bool IsPageLoaded();
  static bool IsPageReady();
  static bool IsSplashHeld();

  // State for tests and the window's own parts.
  bool is_popup() const { return popup_; }
  bool initialized() const { return initialized_; }
  const engine::Rect& caption_region() const { return caption_region_; }
  const std::vector<engine::DraggableRegion>& draggable_regions() const { return draggable_regions_; }
  NativeWindow* native_window() const { return native_.get(); }
  BrowserWindow* browser_window() const { return browser_host_.get(); }
  bool splash_waiting() const;
  const std::string& launcher_language_code() const { return launcher_language_code_; }
  const std::string& start_argument() const { return start_argument_; }
  const std::string& launcher_key() const { return launcher_key_; }

  // ---- BrowserWindow::Delegate -------------------------------------------------------------------
  void OnBrowserReady(engine::BrowserPtr browser) override;
  void OnBrowserGone() override;
  void OnAddressChanged(const std::string& url) override;
  void OnTitleChanged(const std::string& title) override;
  void OnFullscreenChanged(bool fullscreen) override {}
  void OnLoadingChanged(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnDragRegionsChanged(const std::vector<engine::DraggableRegion>& regions) override;
  // The launcher page of a main window could not be loaded before it got ready: the start-up
  // ends at once as the watchdog ends it, with the reason in the message.
  void OnLoadFailed(const std::string& reason) override;

  // ---- NativeWindow::Delegate (the window procedure) ----------------------------------------------
  void OnNativeMoved() override;
  void OnNativeResized(bool minimized) override;
  void OnNativeFocused() override;
  bool OnNativeCloseRequested() override;
  bool IsNativeDragPoint(const engine::Point& client_point) override;
  void OnNativeCommand(int command_id) override;
  void OnNativeEditEnter(const std::string& text) override;
  void OnNativeFind(const FindDialogEvent& event) override;
  void OnNativeDestroyed() override;

 private:
  void OnDestroyed();
  // Fits the browser into the client area (or hides it while minimised).
  void Layout(bool minimized);
  void StartSplash();
  // Re-checks the splash of every open root window (a start-up flag changed).
  static void UpdateSplashes();
  static void SetPageLoaded(bool loaded);
  static void ReleaseSplashHold();
  // Page ready, then the splash hold released (in that order, so that the splash ending now does
  // not take the page for one that never got ready).
  static void MarkPageReady();
  static void SetWindowSize(const engine::Size& size);
  // The start-up watchdog of the window timer.
  void CheckStartupTimeout();
  // A start-up whose page did not get ready is given up (once per process): every splash closes
  // at once, without the splash's own warning, and the watchdog stays quiet from then on.
  static void GiveUpStartup();
  // The end of a given-up start-up (the watchdog's, or a page load's that failed): the message (UI
  // text 79, then `reason` when there is one) unless silent, then the launcher ends itself unless
  // the page got ready meanwhile.
  void EndFailedStartup(const std::wstring& reason);
  // One step of a remaining-time estimate: progress `value` of `end`, measured against the last
  // sample; a value that did not grow restarts the measurement.
  void UpdateTimeEstimate(double value, double end);
  // Folder housekeeping of Init, by title.
  void CleanUpFoldersByTitle();
  // The NA steps of OnPageReady: web language and, on the first run, Lan.txt and Resource.ini.
  void ApplyNaLanguage();
  // The worker thread's bodies; `window` only receives posted closes.
  static void PatchThreadProc(std::weak_ptr<RootWindowWin> window);
  static void CleanupThreadProc();
  // A run starts from a clean progress state: the queue's channel 0, the estimates, the speeds, and
  // the cause of an earlier failure on the page; the page gets the running button state and SIZE,
  // FILE, speed and time at 0 (TOTAL starts at 0 with the button state). UI thread.
  void BeginRun();
  // Once the run's messages are shown: the failed button state and the failure's cause, when a run
  // or repair failed since the last call. UI thread.
  void ShowRunFailure();
  // Starts `body` on the worker thread once the previous worker has ended.
  void StartWorker(std::function<void()> body);
  // Posts a close of `window` to the UI thread (silent mode's end). Any thread.
  static void PostCloseToUi(const std::weak_ptr<RootWindowWin>& window);
  // Clears the login-window pointer when it is this window, so that a late login result finds no
  // window instead of a freed one.
  void ForgetLoginWindow();

  RootWindow::Delegate* delegate_ = nullptr;
  bool with_controls_ = false;
  bool off_screen_ = false;
  bool popup_ = false;
  bool options_popup_ = false;
  bool save_options_on_close_ = false;
  // The argument of the last "Start" and the text of the last "pushLauncherKey".
  std::string start_argument_;
  std::string launcher_key_;
  bool initialized_ = false;
  engine::Rect requested_bounds_;
  std::unique_ptr<BrowserWindow> browser_host_;
  std::unique_ptr<NativeWindow> native_;
  engine::Rect caption_region_;
  std::vector<engine::DraggableRegion> draggable_regions_;
  bool has_edit_control_ = false;
  std::string find_last_text_;
  bool find_last_match_case_ = false;
  bool find_continues_ = false;
  bool native_destroyed_ = false;
  bool browser_gone_ = false;
  bool closing_native_ = false;
  int timer_id_ = 0;
  std::unique_ptr<SplashScreen> splash_;
  std::string launcher_language_code_;

  // ---- Steam ----
  // Kept whole, not only its text: the start-up, the ticket callback and TakeSteamTicket clear each field.
  struct SteamTicket {
    SteamTicketHandle handle = 0;
    std::uint32_t state = 0;
    std::array<std::uint8_t, 1024> buffer{};
    std::uint32_t length = 0;
    std::string text;  // the last ticket taken, as lower-case hexadecimal
  };
  // Takes a new auth ticket into steam_ticket_. False when the client gave none.
  bool TakeSteamTicket(SteamApi& steam);
  // The second game's language hand-over of SendSteamState.
  void SendSteamLanguage(bool steam_ok, const std::string& steam_language);
  bool steam_launch_ = false;
  bool steam_first_ready_ = true;
  // The ticket is written by the store client's callback, which may run on the client's thread.
  std::mutex steam_ticket_mutex_;
  SteamTicket steam_ticket_;  // guarded by steam_ticket_mutex_
  SteamCallback<RootWindowWin, SteamAuthSessionTicketResponse> steam_ticket_callback_{
      this, &RootWindowWin::OnAuthSessionTicketResponse};

  // The page's side of each patcher message OnPatchTimer pops, one handler per message id.
  struct PatchMessageHandlers;

  // Progress bridge state (UI thread).
  double step_start_percent_ = 0;
  double step_end_percent_ = 0;
  double estimate_tick_ = 0;
  double estimate_value_ = 0;
  std::uint64_t kept_speed_ = 0;
  DownloadSizeFigure size_figure_;
  // The page shows a failure's cause as its second message text.
  bool failure_shown_ = false;
  // The page was told that the game runs (UI thread), and when the window last looked.
  bool watching_game_ = false;
  std::uint32_t game_check_tick_ = 0;
  // The patch or cleanup worker (started and joined on the UI thread).
  std::thread worker_thread_;
  // The URL protocol's registration (started by Init; joined in the destructor and by
  // TerminateOwnProcess).
  std::thread url_protocol_thread_;
};

}  // namespace client
