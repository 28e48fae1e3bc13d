// The libcurl callbacks of the FTP worker's transfers and the posting of their results.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "engine/core/text_ops.h"
#include "engine/upload/ftp_cookies.h"
#include "engine/upload/ftp_upload_message.h"
#include "engine/upload/ftp_worker_internal.h"
#include "platform/window.h"

namespace qv::ftp_detail {
namespace {

constexpr std::size_t kMaxBody = 32u << 20;  // a page or listing larger than this is no answer of ours

void CaptureCookie(std::string_view header) {
  static constexpr std::string_view kName = "Set-Cookie: ";
  if (header.size() <= kName.size() || !ContainsNoCase(header.substr(0, kName.size()), kName)) return;
  std::string_view rest = header.substr(kName.size());
  const auto semicolon = rest.find(';');
  if (semicolon != std::string_view::npos) {
    AddCookie(rest.substr(0, semicolon + 1));
    return;
  }
  // A cookie without attributes still belongs to the session.
  const auto end = rest.find_first_of("\r\n");
  std::string text(rest.substr(0, end));
  if (!text.empty()) AddCookie(text + ";");
}

}  // namespace

std::size_t WriteToBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  const std::size_t bytes = size * count;
  try {
    if (c->Body.size() + bytes > kMaxBody) return 0;
    c->Body.append(data, bytes);
    return bytes;
  } catch (...) {
    return 0;
  }
}

std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  try {
    if (c->Cancelled) {
      c->LastBytes = 0;
      return CURL_READFUNC_ABORT;
    }
    if (c->ResumeOffset != 0) {
      c->ReadPos = c->ResumeOffset;
      c->BytesDone = c->ResumeOffset;
      c->ResumeOffset = 0;
    }
    // Never more than the size announced at the start, even when the file has grown since.
    const std::int64_t left = c->FileSize - c->ReadPos;
    std::size_t want = size * count;
    if (left <= 0) return 0;
    if (static_cast<std::int64_t>(want) > left) want = static_cast<std::size_t>(left);
    ssize_t got;
    do {
      got = pread(c->FileHandle.Get(), buffer, want, c->ReadPos);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      c->ReadFailed = true;
      return CURL_READFUNC_ABORT;
    }
    c->ReadPos += got;
    c->BytesDone += got;
    c->LastBytes = got;
    if (got > 0) PostMessageOf(*c, fmkProgress, {});
    return static_cast<std::size_t>(got);
  } catch (...) {
    c->ReadFailed = true;
    return CURL_READFUNC_ABORT;
  }
}

int CancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  // libcurl waits for an upload's final reply inside the transfer, calling this about once a second:
  // a cancel or a stop still in the queue ends the wait, so the worker is free for its next command
  // at once instead of after the server's answer or the reply time limit.
  if (!c->Cancelled && InterruptQueued(c->Owner)) c->Cancelled = true;
  return c->Cancelled ? 1 : 0;
}

int DebugToTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  try {
    const std::string_view chunk(data, size);
    if (type == CURLINFO_HEADER_IN) CaptureCookie(chunk);
    if (!c->Trace) return 0;
    switch (type) {
      case CURLINFO_TEXT:
        c->Trace.Text(chunk);
        break;
      case CURLINFO_HEADER_IN:
        c->Trace.HeaderIn(chunk);
        break;
      case CURLINFO_HEADER_OUT:
        c->Trace.HeaderOut(chunk);
        break;
      case CURLINFO_DATA_IN:
        // The FTP-password page shows the password itself.
        if (c->Step == stPasswordPage) break;
        c->Trace.DataIn(chunk);
        break;
      case CURLINFO_DATA_OUT:
        c->Trace.DataOut(chunk, c->Step == stUpload);
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return 0;
}

void PostMessageOf(TFtpUploadContext& c, std::int32_t kind, const std::string& text) {
  if (c.Cancelled) return;
  auto message = std::make_unique<TFtpUploadMessage>();
  message->Kind = kind;
  message->Owner = c.Owner;
  message->ErrorText = text;
  message->BytesDone = c.BytesDone;
  message->FileSize = c.FileSize;
  message->LastBytes = c.LastBytes;
  message->Server = c.Server;
  message->Body = c.Body;
  message->FolderId = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.FolderId & 0xFFFFFFFF));
  message->RemoteName = c.RemoteName;
  if (c.Transfer) {
    char* url = nullptr;
    if (curl_easy_getinfo(c.Transfer.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) message->EffectiveUrl = url;
  }
  // A message the window never handles (it was destroyed meanwhile) is freed by the drop procedure.
  if (platform::PostMessage(c.Window, FtpUploadMessageId(), reinterpret_cast<platform::WPARAM>(message.get()), 0,
                            [](platform::WPARAM w, platform::LPARAM) { AdoptFtpUploadMessage(w); }))
    message.release();  // the receiver owns it now
}

}  // namespace qv::ftp_detail
