// Starts the project's service emulator (the real program) on an ephemeral loopback port for one test,
// with a JSON configuration, and stops it when the object ends. Tests point the service settings at
// webHost() and apiHost(), script paths through the control interface and read its request log.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace qvtest {

class Emulator {
 public:
  // Throws std::runtime_error when the emulator does not come up within a few seconds.
  explicit Emulator(const nlohmann::json& config = DefaultConfig(), const std::vector<std::string>& extraArgs = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Accounts free/free (free), vexa/vexa (premium), and files abc12 (2048 bytes), pw7 (password
  // "secret"), big9 (100000 bytes, on server "s3").
  static nlohmann::json DefaultConfig();

  // Ends the emulator at once (SIGKILL), as a crash or a pulled plug would: its connections drop and its
  // port refuses from then on.
  void killProcess();
  // Starts it again after killProcess, on the same port with the same configuration and data folder.
  void restart();

  int port() const { return port_; }
  std::string webHost() const;  // "localhost:PORT" (the scheme is http unless extraArgs asked for TLS)
  std::string apiHost() const;  // "api.localhost:PORT"
  const std::string& folder() const { return folder_; }  // config, port file, data and logs live here

  struct Reply {
    int status = 0;
    std::string body;
  };
  // A plain HTTP/1.0 request to the emulator over loopback (no libcurl, so tests of the client are not
  // their own witness).
  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const std::string& host = {}) const;

  // Control interface (see the emulator's routes_control.cpp). Each throws on a non-200 answer.
  void script(const nlohmann::json& script) const;
  void configure(const nlohmann::json& changes) const;
  void releaseStalls() const;
  void clearLog() const;
  // The request log, oldest first; optionally only the requests for one path.
  std::vector<nlohmann::json> requests(const std::string& path = {}) const;

 private:
  void control(const std::string& method, const std::string& path, const std::string& body) const;
  void launch(int port);

  std::vector<std::string> extraArgs_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string folder_;
};

}  // namespace qvtest
