// service-emulator: a stand-in for the Quarvel service over loopback, for the demo, the tests and the
// benchmarks. One port serves every host of the service; requests are told apart by their Host header
// (libcurl resolves every *.localhost name to loopback).
//
//   service-emulator --config <file.json> [--port N (8780; 0 any free port)] [--port-file <path>]
//                    [--bind 127.0.0.1] [--data-dir <dir>] [--log <path>] [--exit-with-parent]
//                    [--rate N[K|M] (bytes per second per download connection)]
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <netdb.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "config.h"
#include "router.h"
#include "server.h"
#include "state.h"

namespace {

struct Options {
  std::string config;
  int port = 8780;
  std::string portFile;
  std::string bind = "127.0.0.1";
  std::string dataDir;
  std::string log;
  bool exitWithParent = false;
  std::string tlsCert;  // with tlsKey: serve https instead of http
  std::string tlsKey;
  std::optional<std::int64_t> rate;  // bytes per second per download connection
};

[[noreturn]] void Usage(const std::string& error) {
  std::cerr << "service-emulator: " << error << "\n"
            << "usage: service-emulator --config <file.json> [--port N] [--port-file <path>] [--bind <address>]\n"
            << "                        [--data-dir <dir>] [--log <path>] [--exit-with-parent]\n"
            << "                        [--tls-cert <pem> --tls-key <pem>] [--rate N[K|M]]\n";
  std::exit(2);
}

// "0", "300000", "512K", "2M": bytes per second, K and M counting 1024 and 1024 x 1024.
std::optional<std::int64_t> ParseRate(const std::string& text) {
  std::int64_t unit = 1;
  std::string digits = text;
  const char last = digits.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
  if (last == 'K' || last == 'M') {
    unit = last == 'K' ? 1024 : 1024 * 1024;
    digits.pop_back();
  }
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits) * unit;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--config") o.config = value();
    else if (a == "--port") {
      std::string v = value();
      try {
        o.port = std::stoi(v);
      } catch (...) {
        Usage("bad port " + v);
      }
      if (o.port < 0 || o.port > 65535) Usage("bad port " + v);
    } else if (a == "--port-file") o.portFile = value();
    else if (a == "--bind") o.bind = value();
    else if (a == "--data-dir") o.dataDir = value();
    else if (a == "--log") o.log = value();
    else if (a == "--exit-with-parent") o.exitWithParent = true;
    else if (a == "--tls-cert") o.tlsCert = value();
    else if (a == "--tls-key") o.tlsKey = value();
    else if (a == "--rate") {
      std::string v = value();
      o.rate = ParseRate(v);
      if (!o.rate) Usage("bad rate " + v + " (bytes per second, K and M for KiB and MiB, 0 for none)");
    } else if (a == "--help" || a == "-h") Usage("help");
    else Usage("unknown argument " + a);
  }
  if (o.tlsCert.empty() != o.tlsKey.empty()) Usage("--tls-cert and --tls-key go together");
  return o;
}

// Written under a temporary name and renamed, so a reader never sees a half-written number.
void WritePortFile(const std::string& path, int port) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
  }
  std::filesystem::rename(tmp, path);
}

// Why the address cannot be bound, found by binding it once more the same way (the server library
// reports only that it failed).
std::string BindFailure(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return gai_strerror(rc);
  int error = 0;
  for (addrinfo* a = found; a && error != EADDRINUSE; a = a->ai_next) {
    const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (sock < 0) {
      error = errno;
      continue;
    }
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    error = bind(sock, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    close(sock);
  }
  freeaddrinfo(found);
  if (error == EADDRINUSE) return "the port is in use by another program";
  return error ? std::strerror(error) : "the server could not listen there";
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseArgs(argc, argv);

  // Signals are taken by one thread with sigwait so that stopping is an ordinary call.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  emu::Config config;
  try {
    config = options.config.empty() ? emu::ParseConfig(nlohmann::json::object()) : emu::LoadConfig(options.config);
  } catch (const std::exception& e) {
    std::cerr << "service-emulator: " << e.what() << "\n";
    return 2;
  }

  if (options.rate) config.rateLimit = *options.rate;
  emu::EmulatorState state(std::move(config));
  if (!options.dataDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.dataDir, ec);
    if (ec) {
      std::cerr << "service-emulator: cannot create " << options.dataDir << ": " << ec.message() << "\n";
      return 2;
    }
    state.SetDataDir(std::filesystem::absolute(options.dataDir).string());
  }
  if (!options.log.empty()) {
    try {
      state.SetLogFile(options.log);
    } catch (const std::exception& e) {
      std::cerr << "service-emulator: " << e.what() << "\n";
      return 2;
    }
  }

  emu::Router router;
  emu::RegisterAllRouteGroups(router);

  const bool tls = !options.tlsCert.empty();
  std::unique_ptr<httplib::Server> serverOwner;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    if (!secure->is_valid()) {
      std::cerr << "service-emulator: cannot use the certificate " << options.tlsCert << "\n";
      return 2;
    }
    serverOwner = std::move(secure);
  } else {
    serverOwner = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *serverOwner;
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // An answer goes out as headers and then body; without this the body waits for the client's delayed
  // acknowledgement of the headers (about 40 ms a request on loopback), as no real web server lets it.
  server.set_tcp_nodelay(true);
  // The library's own options add SO_REUSEPORT, with which a second emulator (or any program doing the
  // same) shares a port already in use and takes half of its requests. Only SO_REUSEADDR here: a port
  // that another program listens on is refused.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  emu::InstallPipeline(server, state, router);

  int port = options.port;
  const bool bound =
      port == 0 ? (port = server.bind_to_any_port(options.bind)) >= 0 : server.bind_to_port(options.bind, port);
  if (!bound) {
    std::cerr << "service-emulator: cannot listen on " << options.bind;
    if (options.port != 0) std::cerr << ":" << options.port;
    std::cerr << ": " << BindFailure(options.bind, options.port) << "\n";
    return 1;
  }
  state.SetPort(port);

  auto stop = [&] {
    state.Stop();
    server.stop();
  };
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    stop();
  });
  signalThread.detach();
  if (options.exitWithParent) {
    std::thread([&, parent = getppid()] {
      while (!state.Stopping()) {
        if (getppid() != parent) {
          stop();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }).detach();
  }

  const char* scheme = tls ? "https://" : "http://";
  std::cerr << "service-emulator: web " << scheme << state.WebHostWithPort() << "/  api " << scheme
            << state.ApiHostWithPort() << "/\n";
  if (!options.portFile.empty()) {
    try {
      WritePortFile(options.portFile, port);
    } catch (const std::exception& e) {
      std::cerr << "service-emulator: cannot write the port file: " << e.what() << "\n";
      return 1;
    }
  }
  server.listen_after_bind();
  state.Stop();
  // Detached helpers may still run; end without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}
