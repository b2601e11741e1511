// Soak: a long shift compressed. The keep-alive worker runs at a shortened
// cycle against the demo server, whose catalogue changes before every
// synchronisation pass, for at least 2,000 passes, while the counter makes
// 10,000 checkouts and 100 cashier handovers. Reports resident memory, open
// descriptors and threads before the start, after a warm-up, at the end and
// after shut-down. Target: growth after the warm-up within noise (under
// 2 MB), and every descriptor and thread gone after shut-down.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "common/TestText.h"
#include "gateway/Dispatcher.h"
#include "operations/CheckoutSpacing.h"
#include "service/CServiceManager.h"
#include "support/Helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPasses = 2000;
constexpr int kCheckouts = 10000;
constexpr int kHandovers = 100;
// The warm-up fills SQLite's page cache, the allocator's per-thread arenas
// and the pool's connections, so that what follows shows only growth.
constexpr int kWarmUpPasses = 200;
constexpr int kWarmUpCheckouts = 1000;
constexpr int kWarmUpHandovers = 10;
constexpr std::chrono::milliseconds kShortCycle{2};

// ---- The process's own figures ------------------------------------------

struct Figures {
  long rssKb = 0;
  double heapMb = 0;    // allocated and not freed, whoever holds it
  double sqliteMb = 0;  // SQLite's share of it (page cache, statements)
  int descriptors = 0;
  int threads = 0;
  std::string openFiles;  // what each descriptor points at
};

long StatusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

Figures Measure() {
  Figures f;
  f.rssKb = StatusField("VmRSS");
  f.threads = static_cast<int>(StatusField("Threads"));
  const struct mallinfo2 heap = mallinfo2();
  f.heapMb = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  f.sqliteMb = static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.rfind("/proc/", 0) == 0 && target.ends_with("/fd")) continue;  // the iterator's own
    ++f.descriptors;
    f.openFiles += " " + target;
  }
  return f;
}

void Print(const char* when, const Figures& f) {
  std::printf("soak %-15s rss %7.2f MB  heap in use %7.2f MB (SQLite %5.2f MB)  descriptors %3d"
              "  threads %3d\n",
              when, f.rssKb / 1024.0, f.heapMb, f.sqliteMb, f.descriptors, f.threads);
  std::fflush(stdout);
}

// ---- The demo server, a child process on a free port ----------------------

class DemoServer {
public:
  bool Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      const std::string server =
          std::string(TILLORA_BENCH_SOURCE_DIR) + "/tools/tillora-demo-server/tillora-demo-server";
      ::execlp("python3", "python3", server.c_str(), "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::FILE* out = ::fdopen(fds[0], "r");
    char line[256];
    while (out && std::fgets(line, sizeof line, out)) {
      std::smatch match;
      const std::string text(line);
      if (std::regex_search(text, match, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) {
        m_port = std::stoi(match[1]);
        std::fclose(out);  // the server writes nothing more to it
        return true;
      }
    }
    if (out) std::fclose(out);
    return false;
  }
  ~DemoServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  int Port() const { return m_port; }

private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// Changes the server's catalogue through its administration, one kind of
// change after another, so every list's download path runs. Called only on
// the keep-alive worker (inside its "cb-4"), so one handle serves.
class CatalogueChanger {
public:
  explicit CatalogueChanger(int port) : m_base("http://127.0.0.1:" + std::to_string(port)) {
    m_curl = curl_easy_init();
  }
  ~CatalogueChanger() { curl_easy_cleanup(m_curl); }
  CatalogueChanger(const CatalogueChanger&) = delete;
  CatalogueChanger& operator=(const CatalogueChanger&) = delete;

  bool Next() {
    const int n = m_count++;
    const std::string value = std::to_string(n % 50);
    switch (n % 4) {
      case 0: return Post("/admin/ware", R"({"goods_id": 1001, "rebate": 3.)" + value + "}");
      case 1: return Post("/admin/ware", R"({"goods_id": 1001, "stock": )" + value + "}");
      case 2: return Post("/admin/material", R"({"material_id": 3001, "stock": )" + value + "}");
      default:
        return Post("/admin/ware_type", R"({"class_id": 1, "class_name": "饮料)" + value + "\"}");
    }
  }

private:
  bool Post(const std::string& path, const std::string& json) {
    const std::string url = m_base + path;
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) {
      return size * n;
    });
    curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "*");
    long status = 0;
    return curl_easy_perform(m_curl) == CURLE_OK &&
           curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }

  std::string m_base;
  CURL* m_curl = nullptr;
  int m_count = 0;
};

// The page: counts callbacks by code without keeping them (a recording page
// would grow by itself), notes failed results, and changes the catalogue at
// the start of every pass.
class SoakPage {
public:
  explicit SoakPage(CatalogueChanger& changer) : m_changer(changer) {
    m_base.add_ref = [](PexluneCallback*) {};
    m_base.release = [](PexluneCallback*) {};
    m_base.invoke = [](PexluneCallback* self, const char16_t* code, const char16_t* payload) {
      return reinterpret_cast<SoakPage*>(self)->Deliver(code, payload);
    };
  }
  PexluneCallback* get() { return &m_base; }

  int Count(const std::u16string& code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts[code];
  }
  bool WaitFor(const std::u16string& code, int count, std::chrono::seconds timeout = 120s) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_counts[code] >= count; });
  }
  int FailedResults() const { return m_failed; }
  std::string FailedCodes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    for (const auto& [code, n] : m_failedCounts) {
      text += "\n  " + U8(code) + " ×" + std::to_string(n) + ", the first: " +
              std::regex_replace(U8(m_firstFailure[code]), std::regex("\r\n"), "").substr(0, 600);
    }
    return text;
  }
  int FailedChanges() const { return m_failedChanges; }

private:
  int Deliver(const char16_t* code, const char16_t* payload) {
    const std::u16string name(code);
    if (name == u"cb-4" && !m_changer.Next()) ++m_failedChanges;
    const bool failed =
        name.rfind(u"cb-1-", 0) == 0 &&
        std::u16string_view(payload).find(u"<OPRet>1</OPRet>") == std::u16string_view::npos;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counts[name];
      if (failed) {
        ++m_failed;
        if (m_failedCounts[name]++ == 0) m_firstFailure[name] = payload;
      }
    }
    m_arrived.notify_all();
    return 0;
  }

  PexluneCallback m_base{};  // first member: the core sees only this
  CatalogueChanger& m_changer;
  std::mutex m_mutex;  // guards m_counts
  std::condition_variable m_arrived;
  std::map<std::u16string, int> m_counts;          // guarded by m_mutex
  std::map<std::u16string, int> m_failedCounts;    // guarded by m_mutex
  std::map<std::u16string, std::u16string> m_firstFailure;  // guarded by m_mutex
  std::atomic<int> m_failed{0};
  std::atomic<int> m_failedChanges{0};
};

// ---- The counter's requests ---------------------------------------------

std::u16string Call(int mainId, int subId, const std::string& param) {
  return CallFunction(U16("<FUNCTION><Head><MainID>" + std::to_string(mainId) + "</MainID><SubID>" +
                          std::to_string(subId) + "</SubID><RetID>soak</RetID></Head><Param>" +
                          param + "</Param></FUNCTION>"));
}

bool Accepted(const std::u16string& reply) {
  return reply.find(u"<OPRet>1</OPRet>") != std::u16string::npos;
}

bool PrepareWorkDir(const fs::path& dir, int port) {
  fs::create_directories(dir);
  std::ifstream in(std::string(TILLORA_BENCH_SOURCE_DIR) + "/config/ClientConfig.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = std::regex_replace(text, std::regex("127\\.0\\.0\\.1:18080"),
                            "127.0.0.1:" + std::to_string(port));
  std::ofstream(dir / "ClientConfig.xml") << text;
  return Helpers::SetWorkDir(dir.string());
}

bool BindCafe(SoakPage& page) {
  Call(2, 4, R"(<LoginUser id="cashier01" pw="123456" local="0"/>)");
  if (!page.WaitFor(u"cb-1-2", 1)) return false;
  Call(2, 6, R"(<LoginNetbar id="10001" pw="666666"/>)");
  if (!page.WaitFor(u"cb-1-3", 1)) return false;
  return Accepted(
      Call(2, 3,
           R"(<SaveNetbarLogin id="10001" pw="666666" netbarname="demo" barname="一楼吧台" )"
           R"(barid="101" cashier="张晓梅" currentworksection="早班"/>)"));
}

const std::string kCheckout =
    R"(<Checkout SeatNo="A12" TotalPrice="6.00" Pay="10.00" Change="4.00" SubOrderCount="1">)"
    R"(<SubOrder wareid="1001" count="2" price="3.00"/>)"
    R"(<Taste><item wareid="1001" taste=""/></Taste></Checkout>)";

const std::string kHandover =
    R"(<FinshWorkSection pre="50" sales="6.00" active="0" odd="56" upload="6" save="50" error="" )"
    R"(remark="soak" nextsectiontype="中班"><Ware>)"
    R"(<Item id="可口可乐500ml" type="1" price="3.00" count="24" sales="2" odd="22"/>)"
    R"(</Ware></FinshWorkSection>)";

// Runs checkouts and handovers one at a time, as the counter does.
class Counter {
public:
  explicit Counter(SoakPage& page) : m_page(page) {
    CheckoutSpacing::Instance().SetClock([this] { return m_clock.load(); });
  }
  ~Counter() { CheckoutSpacing::Instance().SetClock({}); }

  bool Checkouts(int count) {
    for (int i = 0; i < count; ++i) {
      m_clock += CheckoutSpacing::kSpacingSeconds;
      if (!Accepted(Call(4, 2, kCheckout))) return false;
      if (!m_page.WaitFor(u"cb-1-1", ++m_checkouts)) return false;
    }
    return true;
  }
  bool Handover() {
    if (!Accepted(Call(5, 1, kHandover))) return false;
    return m_page.WaitFor(u"cb-1-4", ++m_handovers);
  }
  int CheckoutsDone() const { return m_checkouts; }
  int HandoversDone() const { return m_handovers; }

private:
  SoakPage& m_page;
  std::atomic<std::int64_t> m_clock{1000};
  int m_checkouts = 0;
  int m_handovers = 0;
};

// Checkouts with a handover after every share of them.
bool Shift(Counter& counter, int checkouts, int handovers) {
  const int share = checkouts / handovers;
  for (int i = 0; i < handovers; ++i) {
    if (!counter.Checkouts(share) || !counter.Handover()) return false;
  }
  return counter.Checkouts(checkouts - share * handovers);
}

// The server, the page and everything the bench itself holds open, so that
// they can go before the figures after shut-down are taken.
struct Rig {
  DemoServer server;
  std::unique_ptr<CatalogueChanger> changer;
  std::unique_ptr<SoakPage> page;
  fs::path dir = fs::temp_directory_path() / ("bench-soak-" + std::to_string(::getpid()));

  bool Start() {
    if (!server.Start() || !PrepareWorkDir(dir, server.Port())) return false;
    changer = std::make_unique<CatalogueChanger>(server.Port());
    page = std::make_unique<SoakPage>(*changer);
    return true;
  }
  ~Rig() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Starts the core, binds the café and starts the keep-alive worker at the
// short cycle; an empty text, or why it failed.
std::string StartCore(SoakPage& page) {
  CServiceManager& service = CServiceManager::GetInstance();
  if (!service.Init()) return service.StartFailure();
  service.SetPageCallback(page.get());
  if (!BindCafe(page)) return "the café binding failed";
  service.SetKeepAliveCycles({kShortCycle, kShortCycle});
  if (!Accepted(Call(2, 7, ""))) return "the keep-alive worker did not start";
  // The counter sells from the catalogue that the first pass downloads.
  if (!page.WaitFor(u"cb-8", 1)) return "the first synchronisation pass did not end";
  return {};
}

void BM_Soak(benchmark::State& state) {
  for (auto _ : state) {
    const Figures before = Measure();
    Print("before start", before);
    auto rig = std::make_unique<Rig>();
    if (!rig->Start())
      return state.SkipWithError("the demo server or the work directory did not come up");
    SoakPage& page = *rig->page;
    const std::string failure = StartCore(page);
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    Print("started", Measure());

    Counter counter(page);
    const auto began = std::chrono::steady_clock::now();
    if (!Shift(counter, kWarmUpCheckouts, kWarmUpHandovers) ||
        !page.WaitFor(u"cb-8", kWarmUpPasses))
      return state.SkipWithError("the warm-up did not finish");
    const Figures warm = Measure();
    Print("after warm-up", warm);

    if (!Shift(counter, kCheckouts - kWarmUpCheckouts, kHandovers - kWarmUpHandovers) ||
        !page.WaitFor(u"cb-8", kPasses, 600s))
      return state.SkipWithError("the soak did not finish");
    const Figures end = Measure();
    Print("end", end);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const int passes = page.Count(u"cb-8");
    const int failed = page.FailedResults();
    const std::string failedCodes = page.FailedCodes();

    CServiceManager::GetInstance().Stop();
    CServiceManager::DestroyInstance();
    rig.reset();
    const Figures after = Measure();
    Print("after shut-down", after);
    const double growth = (end.rssKb - warm.rssKb) / 1024.0;
    const double heapGrowth = (end.heapMb - end.sqliteMb) - (warm.heapMb - warm.sqliteMb);
    std::printf("soak %d passes, %d checkouts, %d handovers in %.0f s; failed results %d\n"
                "soak after the warm-up: resident memory %+.2f MB, of it SQLite's page cache "
                "%+.2f MB; heap outside SQLite %+.2f MB\n"
                "soak left behind after shut-down: %d descriptors, %d threads\n",
                passes, counter.CheckoutsDone(), counter.HandoversDone(), seconds, failed, growth,
                end.sqliteMb - warm.sqliteMb, heapGrowth, after.descriptors - before.descriptors,
                after.threads - before.threads);
    if (failed > 0) std::printf("soak failed results:%s\n", failedCodes.c_str());
    if (after.descriptors != before.descriptors) {
      std::printf("soak descriptors before start:%s\nsoak descriptors after shut-down:%s\n",
                  before.openFiles.c_str(), after.openFiles.c_str());
    }

    state.counters["passes"] = passes;
    state.counters["checkouts"] = counter.CheckoutsDone();
    state.counters["handovers"] = counter.HandoversDone();
    state.counters["failed_results"] = failed;
    state.counters["rss_start_MB"] = warm.rssKb / 1024.0;
    state.counters["rss_end_MB"] = end.rssKb / 1024.0;
    state.counters["rss_growth_MB"] = growth;
    state.counters["heap_growth_MB"] = heapGrowth;
    state.counters["fds_left"] = after.descriptors - before.descriptors;
    state.counters["threads_left"] = after.threads - before.threads;
  }
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
