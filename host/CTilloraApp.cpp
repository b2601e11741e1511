#include "CTilloraApp.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "CTilloraDlg.h"
#include "HeadlessWindow.h"
#include "MessageBox.h"
#include "PageResources.h"
#include "RandomToken.h"

namespace {

constexpr const char* kOldBrowserText = "程序运行需要IE7或IE7以上浏览器支持, 请升级IE浏览器!";
constexpr const char* kCoreFailedText = "Cannot load core module!";
// A restarting host holds the work directory until its core has stopped.
constexpr int kRestartWaitSeconds = 60;

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  const std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/') + 1);
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// TILLORA_ACK_WAIT_MS shortens the page's acknowledgement deadline, for the
// tests of a lost acknowledgement; anything else keeps the usual one.
guint AckWaitMs() {
  const char* text = g_getenv("TILLORA_ACK_WAIT_MS");
  const guint64 value = text ? g_ascii_strtoull(text, nullptr, 10) : 0;
  return value > 0 && value <= PageChannel::kAckWaitMs ? static_cast<guint>(value) : PageChannel::kAckWaitMs;
}

}  // namespace

CTilloraApp::CTilloraApp(HostOptions options)
    : m_options(std::move(options)),
      m_graphical(!m_options.headless),
      m_channel([this](std::function<void()> job) { return m_queue.Post(std::move(job)); }, AckWaitMs()),
      m_gateway(m_channel, Gateway::Handlers{
                               [this](const std::string& request) { return m_core.Call(request); },
                               [this] { m_core.setCallback(m_channel.Callback()); },
                           }) {}

CTilloraApp::~CTilloraApp() {
  if (m_loop) g_main_loop_unref(m_loop);
}

int CTilloraApp::Run() {
  m_handover = RestartHandover::Take();
  if (m_graphical && !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tillora: cannot open the display; use --headless to serve the page to a browser\n");
    return 1;
  }
  m_loop = g_main_loop_new(nullptr, FALSE);
  const int status = Start();
  if (status >= 0) return status;
  g_unix_signal_add(SIGINT, &CTilloraApp::OnSignal, this);
  g_unix_signal_add(SIGTERM, &CTilloraApp::OnSignal, this);
  g_main_loop_run(m_loop);
  Shutdown();
  return 0;
}

// The start-up sequence. Returns -1 when the host is up and the main loop
// should run, otherwise the exit status. The control registration of the
// original platform has no counterpart here: the core is a plain shared
// library found beside the program, and the page reaches it through the
// gateway, so there is nothing to register before loading it.
int CTilloraApp::Start() {
  m_programFolder = ProgramFolder();
  if (!PrepareWorkDir()) return 1;
  std::string error;
  const int wait = m_handover.present ? kRestartWaitSeconds : 0;
  switch (m_instance.Acquire(m_workDir, wait, error)) {
    case SingleInstance::Outcome::kFailed:
      std::fprintf(stderr, "tillora: %s\n", error.c_str());
      return 1;
    case SingleInstance::Outcome::kOtherRuns:
      std::fprintf(stderr, "tillora: already running for %s; bringing it to the top\n", m_workDir.c_str());
      m_instance.AskToRaise();
      return 0;
    case SingleInstance::Outcome::kFirst:
      break;
  }
  if (m_graphical) m_window = std::make_unique<CTilloraDlg>([this] { RequestClose(); }, m_options.testPage,
                                                                m_programFolder + "webext");
  else m_window = std::make_unique<HeadlessWindow>();
  if (!m_instance.Listen([this] { m_window->Raise(); }, error))
    std::fprintf(stderr, "tillora: %s (a second start will not find this one)\n", error.c_str());
  int status = 0;
  if (!LoadCore(status)) return status;
  if (!StartGateway()) return Fail("the page's loopback address cannot be opened", 1);
  if (!OpenWindow()) return Fail("the window cannot be created", 1);
  return -1;
}

bool CTilloraApp::PrepareWorkDir() {
  m_workDir = WithSlash(m_options.workDir.empty() ? m_programFolder : m_options.workDir);
  if (g_mkdir_with_parents(m_workDir.c_str(), 0770) != 0 || access(m_workDir.c_str(), W_OK) != 0) {
    std::fprintf(stderr, "tillora: the work directory %s cannot be created or written\n", m_workDir.c_str());
    return false;
  }
  return true;
}

// A core that is missing or incomplete closes the host without a word to the
// cashier (the reason goes to standard error); one that cannot run says so.
bool CTilloraApp::LoadCore(int& status) {
  std::string error;
  if (!m_core.Load(m_programFolder, error)) {
    std::fprintf(stderr, "tillora: %s\n", error.c_str());
    status = m_graphical ? 0 : 1;
    return false;
  }
  if (m_core.checkEvn() == 2) {
    status = Fail(kOldBrowserText, 0);
    m_core.Unload();
    return false;
  }
  m_host = std::make_unique<HostInterface>(
      m_queue, *m_window, HostInterface::Actions{[this] { RequestClose(); }, [this] { Restart(); }});
  InitArgs args{m_host->Host(), m_options.workDir.empty() ? nullptr : m_workDir.c_str()};
  if (m_core.initialize(&args, nullptr) != 0) {
    std::fprintf(stderr, "tillora: the core did not start: %s\n", m_core.startFailure());
    status = Fail(kCoreFailedText, 0);
    return false;
  }
  m_coreStarted = true;
  return true;
}

bool CTilloraApp::StartGateway() {
  PageResources::Register();
  const bool handedOver = m_handover.present;
  const std::string token = handedOver ? m_handover.token : RandomToken::Make();
  if (token.empty()) return false;
  std::string error;
  if (!m_gateway.Start(m_options.port, token, handedOver ? m_handover.socketFd : -1, error)) {
    std::fprintf(stderr, "tillora: %s\n", error.c_str());
    return false;
  }
  const bool counterBuiltIn = PageResources::Exists("HTML/130");
  m_gateway.SetStartPage(m_options.testPage || !counterBuiltIn ? "HTML/104" : "HTML/130");
  return true;
}

bool CTilloraApp::OpenWindow() {
  const std::string address = m_gateway.BaseAddress() + "res/" + m_gateway.StartPage();
  if (!m_graphical) {
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    return true;
  }
  auto& window = static_cast<CTilloraDlg&>(*m_window);
  if (!window.Create()) return false;
  window.Navigate(address);
  return true;
}

int CTilloraApp::Fail(const std::string& text, int windowStatus) {
  MessageBox::Show(text, m_graphical);
  if (m_coreStarted) Shutdown();
  return m_graphical ? windowStatus : 1;
}

// Closing takes effect after the current call returns: the page's own close
// arrives inside a call to the core, which must not be stopped under it.
void CTilloraApp::RequestClose() {
  if (m_closing) return;
  m_closing = true;
  if (m_window) m_window->Hide();
  if (m_loop) g_main_loop_quit(m_loop);
}

void CTilloraApp::Restart() {
  std::string error;
  if (!RestartHandover::Spawn(m_options.arguments, m_gateway.ListeningFd(), m_gateway.Token(), error))
    std::fprintf(stderr, "tillora: %s\n", error.c_str());
}

// Workers waiting for the page or for a print job are let go first: the
// core waits for its workers when it stops, and they would otherwise wait
// for this very thread.
void CTilloraApp::Shutdown() {
  m_channel.Close();
  for (auto& job : m_queue.Close()) job();
  m_channel.DetachPage(nullptr);
  if (m_coreStarted && m_core.uninitialize) m_core.uninitialize(nullptr, nullptr);
  m_coreStarted = false;
  std::fprintf(stderr, "tillora: stopped\n");
  std::fflush(stderr);
}

gboolean CTilloraApp::OnSignal(gpointer self) {
  static_cast<CTilloraApp*>(self)->RequestClose();
  return G_SOURCE_CONTINUE;
}
