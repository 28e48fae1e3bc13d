/*
 * Masks secrets in libcurl debug text line by line before it reaches the trace. Outgoing PASS,
 * Cookie and authorization headers, incoming Set-Cookie values and quoted cookie values in info
 * text are replaced by "****". TFtpTrace forwards each kind of chunk to its trace entry only when
 * Open produced a live handle.
 */
#include "engine/upload/ftp_trace.h"

#include "engine/core/text_ops.h"
#include "engine/log/trace.h"

namespace qv {
namespace {

std::string MaskLine(curl_infotype type, std::string_view line) {
  if (type == CURLINFO_HEADER_OUT) {
    for (std::string_view name : {"PASS ", "Cookie:", "Authorization:", "Proxy-Authorization:"})
      if (StartsNoCase(line, name)) return std::string(line.substr(0, name.size())) + (name.back() == ' ' ? "" : " ") + "****";
    return std::string(line);
  }
  if (type == CURLINFO_HEADER_IN && StartsNoCase(line, "Set-Cookie:")) {
    // Keep the cookie's name and attributes, hide its value.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return "Set-Cookie: ****";
    // Example: "Set-Cookie: sid=abc; Path=/" becomes "Set-Cookie: sid=****; Path=/". Everything
    // from the first ';' after the '=' is kept.
    const auto semicolon = line.find(';', eq);
    return std::string(line.substr(0, eq + 1)) + "****" +
           (semicolon == std::string_view::npos ? std::string() : std::string(line.substr(semicolon)));
  }
  if (type == CURLINFO_TEXT && ContainsNoCase(line, "cookie")) {
    // libcurl's cookie engine reports cookies as name="value".
    const auto open = line.find("=\"");
    const auto close = open == std::string_view::npos ? open : line.find('"', open + 2);
    // Only a closing quote after the opening `="` triggers masking. Otherwise the line passes
    // through unchanged.
    if (close != std::string_view::npos)
      return std::string(line.substr(0, open + 2)) + "****" + std::string(line.substr(close));
  }
  return std::string(line);
}

}  // namespace

std::string MaskFtpTraceText(curl_infotype type, std::string_view chunk) {
  // Other kinds, including data in and out, pass through unmasked.
  if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN && type != CURLINFO_TEXT) return std::string(chunk);
  std::string out;
  std::size_t p = 0;
  while (p < chunk.size()) {
    std::size_t e = chunk.find('\n', p);
    const std::size_t next = e == std::string_view::npos ? chunk.size() : e + 1;
    const std::string_view full = chunk.substr(p, next - p);
    std::string_view line = full;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    out += MaskLine(type, line);
    out += full.substr(line.size());
    p = next;
  }
  return out;
}

TFtpTrace TFtpTrace::Open(const std::string& fileId, const std::string& title) {
  TFtpTrace trace;
  trace.data_ = NewTrace(fileId, title);
  return trace;
}

void TFtpTrace::Text(std::string_view chunk) const {
  if (data_) TraceText(data_, MaskFtpTraceText(CURLINFO_TEXT, chunk));
}
void TFtpTrace::HeaderIn(std::string_view chunk) const {
  if (data_) TraceHeaderIn(data_, MaskFtpTraceText(CURLINFO_HEADER_IN, chunk));
}
void TFtpTrace::HeaderOut(std::string_view chunk) const {
  if (data_) TraceHeaderOut(data_, MaskFtpTraceText(CURLINFO_HEADER_OUT, chunk));
}
void TFtpTrace::DataIn(std::string_view chunk) const {
  if (data_) TraceDataIn(data_, MaskFtpTraceText(CURLINFO_DATA_IN, chunk));
}
void TFtpTrace::DataOut(std::string_view chunk, bool binary) const {
  if (!data_) return;
  // File data goes out as hexadecimal and form bodies as text, neither masked.
  if (binary)
    TraceDataOutHex(data_, chunk);
  else
    TraceDataOut(data_, chunk);
}

}  // namespace qv
