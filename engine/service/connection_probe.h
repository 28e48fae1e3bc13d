// The connectivity probe: opens a TCP connection to well-known outside hosts, in order, and reports
// whether the network works. It runs on a short thread of its own and posts one message with word
// parameter 1 (reachable) or 0.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qv {

constexpr std::size_t kCheckConnectionStackSize = 131072;
constexpr int kProbeDefaultPort = 80;
// A host that neither answers nor refuses must not hold the probe for the system's long connect
// time-out: the main window starts a new probe every 15 seconds.
constexpr std::chrono::milliseconds kProbeConnectTimeout{5000};

struct TCheckConnectionRequest {
  platform::HWND Window = 0;
  platform::UINT Message = 0;
  std::vector<std::string> Hosts;  // "host" (port 80) or "host:port", tried in order
  std::chrono::milliseconds Timeout = kProbeConnectTimeout;
};

// Starts the probe on its own thread with the given hosts; false when the thread cannot start.
bool StartCheckConnection(platform::HWND window, platform::UINT message, std::vector<std::string> hosts);
// The same with the probe hosts of the service settings (ProbeHosts()).
bool StartCheckConnection(platform::HWND window, platform::UINT message);
void CheckConnectionThread(const TCheckConnectionRequest& request);
// True when one of the hosts accepts a connection; later hosts are not tried after a success.
bool CanReachInternet(const std::vector<std::string>& hosts,
                      std::chrono::milliseconds timeout = kProbeConnectTimeout);
// IPv4 TCP connect to the host's first address, bounded by `timeout`. Any failure is false.
bool TryConnect(const std::string& host, std::chrono::milliseconds timeout = kProbeConnectTimeout);

}  // namespace qv
