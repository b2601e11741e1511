// DemoServer: the demo inventory server (tools/tillora-demo-server) as a child
// process of a test program, with its administration interface. Owned by the
// program's environment, which starts it before the first test and stops it
// after the last; one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

class DemoServer {
public:
  // `outputPath`: where the server's own output goes, for a failed start.
  explicit DemoServer(std::string outputPath) : m_outputPath(std::move(outputPath)) {}
  ~DemoServer() { Stop(); }
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // Starts it on `port` (0: any free one) and waits until it listens.
  bool Start(int port = 0);
  // SIGTERM, then waits for the process (SIGKILL when it does not end).
  void Stop();
  bool Running() const { return m_pid > 0; }
  int Port() const { return m_port; }

  // The administration interface (JSON): the body of the answer, or
  // "<failed>" when the server did not answer or refused.
  std::string Get(std::string_view path) const;
  std::string Post(std::string_view path, std::string_view json) const;

  // Writes the sample ClientConfig.xml into `workDir` with every server
  // address moved to this server's port.
  bool WriteClientConfig(const std::string& workDir) const;

private:
  std::string Admin(std::string_view path, const std::string* json) const;

  const std::string m_outputPath;
  pid_t m_pid = -1;
  int m_port = 0;
};
