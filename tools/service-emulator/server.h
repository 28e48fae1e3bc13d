// The request pipeline in front of the routes: which host a request is for (Host header or a proxy
// request's target), proxy authentication, the request log, scripted delays, stalls and statuses.
#pragma once

#include <httplib.h>

#include "router.h"
#include "state.h"

namespace emu {

void InstallPipeline(httplib::Server& server, EmulatorState& state, const Router& router);

// The log entry of a request, with password values, credentials and cookie values masked.
nlohmann::json MaskedLogEntry(const httplib::Request& req, const RequestContext& ctx);

}  // namespace emu
