// Where the service lives: its web host, its API host, the host-name prefixes of its download servers,
// and the two outside hosts the connection probe tries. Hosts are "name[:port]"; the bundled service
// emulator is the default service. Read and changed from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Default: $QVM_WEB_HOST, else "localhost:8780". The host without its scheme.
std::string WebHost();
// A leading "http://" and trailing "/" are dropped, so a pasted address works too; a leading
// "https://" makes every address of the web host an https one (libcurl verifies the certificate).
void SetWebHost(std::string host);
// "http" or "https".
std::string WebScheme();
// scheme "://" prefix host path: an address on the web host, or on a server of the file's prefix.
std::string WebUrl(std::string_view path, std::string_view prefix = {});

// Default: $QVM_API_HOST, else "api.localhost:8780". Takes "https://" as the web host does.
std::string ApiHost();
void SetApiHost(std::string host);
std::string ApiUrl(std::string_view path);

// A file of certificates libcurl trusts beyond the system's (a service with its own authority, the
// tests' emulator). Default: $QVM_CA_FILE; empty: the system's only. A file that someone besides the
// user and root may change (platform::TrustedFileRefusal) gives empty, said once on stderr.
std::string CaFile();
void SetCaFile(std::string path);

// Two prefixes, each one host-name label and its dot. Default: $QVM_DOWNLOAD_PREFIXES (two labels,
// comma-separated, such as "dl1.,dl2."), else "dl1.", "dl2.".
std::array<std::string, 2> DownloadServerPrefixes();
// The two prefixes of a setting's text; the defaults unless it names exactly two labels.
std::array<std::string, 2> ParseDownloadServerPrefixes(std::string_view text);
void SetDownloadServerPrefixes(std::array<std::string, 2> prefixes);

// Tried in order by the connection probe (TCP port 80 unless ":port" is given). Default:
// $QVM_PROBE_HOSTS ("host[:port],host[:port]"; one host stands for both), else "www.example.com",
// "www.wikipedia.org".
std::array<std::string, 2> ProbeHosts();
// The two hosts of a setting's text; the defaults unless it names one.
std::array<std::string, 2> ParseProbeHosts(std::string_view text);
void SetProbeHosts(std::array<std::string, 2> hosts);

// Counts changes of the web host, so that things derived from it (the compiled link expression) can
// be rebuilt.
std::uint64_t WebHostGeneration();

}  // namespace qv
