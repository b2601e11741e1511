/*
 * Runs the demo inventory server as a python3 child whose standard output and error go to a file,
 * and reaches its administration interface over HTTP with libcurl. Start spawns the script, then
 * polls that file until the listening line appears or the child ends, and reads the port from that
 * line. Stop, Get, Post and WriteClientConfig all use the m_pid and m_port that Start set; Get and
 * Post both go through Admin.
 */
#include "common/DemoServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/WaitFor.h"

// Declared so that posix_spawnp hands the test's own environment to the child.
extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// libcurl write callback: appends each chunk to the string given as CURLOPT_WRITEDATA. Returning
// less than size * count would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

bool DemoServer::Start(int port) {
  if (Running()) return true;
  std::error_code ignored;
  // Removing the previous output keeps an old listening line from being taken for this start's.
  fs::remove(m_outputPath, ignored);
  const std::string script =
      (fs::path(TILLORA_TEST_SOURCE_DIR) / "tools" / "tillora-demo-server" / "tillora-demo-server")
          .string();
  const std::string portText = std::to_string(port);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error shares the file just opened, so both streams land in m_outputPath.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  char* const argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>("--port"), const_cast<char*>(portText.c_str()),
                        nullptr};
  const int spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    m_pid = -1;
    return false;
  }
  const std::string marker = "listening on 127.0.0.1:";
  std::string text;
  WaitFor([&] {
    text = ReadWhole(m_outputPath);
    // A nonzero waitpid with WNOHANG means the child is gone, which ends the wait early instead of
    // after 30 seconds.
    return text.find(marker) != std::string::npos || ::waitpid(m_pid, nullptr, WNOHANG) != 0;
  }, std::chrono::seconds(30));
  const size_t at = text.find(marker);
  if (at == std::string::npos) {
    Stop();
    return false;
  }
  m_port = std::stoi(text.substr(at + marker.size()));
  return true;
}

void DemoServer::Stop() {
  if (!Running()) return;
  ::kill(m_pid, SIGTERM);
  const bool ended =
      WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(10));
  // After 10 seconds without an exit, SIGKILL and a blocking waitpid make sure the process is
  // reaped.
  if (!ended) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
}

std::string DemoServer::Get(std::string_view path) const { return Admin(path, nullptr); }

std::string DemoServer::Post(std::string_view path, std::string_view json) const {
  const std::string body(json);
  return Admin(path, &body);
}

bool DemoServer::WriteClientConfig(const std::string& workDir) const {
  std::string text = ReadWhole(fs::path(TILLORA_TEST_SOURCE_DIR) / "config" / "ClientConfig.xml");
  const std::string sample = "127.0.0.1:18080";
  const std::string actual = "127.0.0.1:" + std::to_string(m_port);
  for (size_t at = text.find(sample); at != std::string::npos;
       at = text.find(sample, at + actual.size())) {
    text.replace(at, sample.size(), actual);
  }
  std::ofstream out(fs::path(workDir) / "ClientConfig.xml", std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string DemoServer::Admin(std::string_view path, const std::string* json) const {
  CURL* curl = curl_easy_init();
  if (!curl) return "<failed>";
  const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // "*" keeps any proxy set in the environment out of these loopback requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // An HTTP status of 400 or more counts as failure, so a refusal returns "<failed>" and not the
  // error body.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_slist* headers = nullptr;
  if (json) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->c_str());
  }
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result == CURLE_OK ? body : "<failed>";
}
