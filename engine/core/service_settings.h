// Where the service lives: its web host, its API host, the host-name prefixes of its download servers,
// and the two outside hosts the connection probe tries. Hosts are "name[:port]"; the bundled service
// emulator is the default service. Read and changed from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv {

// Default: $QVM_WEB_HOST, else "localhost:8780".
std::string WebHost();
// A leading "http://" and trailing "/" are dropped, so a pasted address works too.
void SetWebHost(std::string host);

// Default: $QVM_API_HOST, else "api.localhost:8780".
std::string ApiHost();
void SetApiHost(std::string host);

// Two prefixes, each one host-name label and its dot ("dl1.", "dl2.").
std::array<std::string, 2> DownloadServerPrefixes();
void SetDownloadServerPrefixes(std::array<std::string, 2> prefixes);

// Tried in order by the connection probe (TCP port 80 unless ":port" is given).
std::array<std::string, 2> ProbeHosts();
void SetProbeHosts(std::array<std::string, 2> hosts);

// Counts changes of the web host, so that things derived from it (the compiled link expression) can
// be rebuilt.
std::uint64_t WebHostGeneration();

}  // namespace qv
