// The forward-proxy side: a request whose target is in absolute form ("GET http://host/path") came
// through the emulator acting as the user's HTTP proxy. With proxy authentication switched on it must
// carry "Proxy-Authorization: Basic ..." with the configured user and password, else it gets 407.
#pragma once

#include <string>

#include <httplib.h>

#include "config.h"

namespace emu {

// Splits an absolute-form target into host (with port) and the origin-form target; false when the
// target is in origin form.
bool SplitAbsoluteTarget(const std::string& target, std::string& host, std::string& originTarget);
bool ProxyAuthorized(const httplib::Request& req, const ProxyConfig& proxy);

}  // namespace emu
