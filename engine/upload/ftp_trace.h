// The FTP worker's side of the HTTP trace: one trace entry per request step, fed from libcurl's debug
// output with secrets masked first (the FTP PASS argument, cookie and authorization values), so no
// password or session reaches the trace window or its exports.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "engine/log/trace.h"

namespace qv {


// chunk as the trace may show it: secrets of outgoing and incoming header lines replaced by "****".
std::string MaskFtpTraceText(curl_infotype type, std::string_view chunk);

class TFtpTrace {
 public:
  TFtpTrace() = default;
  // A new trace entry; an empty handle when no trace window takes them.
  static TFtpTrace Open(const std::string& fileId, const std::string& title);

  explicit operator bool() const { return data_ != kNoTrace; }
  void Text(std::string_view chunk) const;
  void HeaderIn(std::string_view chunk) const;
  void HeaderOut(std::string_view chunk) const;
  void DataIn(std::string_view chunk) const;
  // Sent data: a page request's form body as text, an upload's file data as hexadecimal.
  void DataOut(std::string_view chunk, bool binary) const;

 private:
  TTraceId data_ = kNoTrace;
};

}  // namespace qv
