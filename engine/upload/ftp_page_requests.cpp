// The FTP worker's web-page requests: the server list, the FTP-password page and the page job chains.
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/service_settings.h"
#include "engine/service/url_text.h"
#include "engine/upload/ftp_cookies.h"
#include "engine/upload/ftp_worker_internal.h"

namespace qv::ftp_detail {

// --- server list ------------------------------------------------------------------------------------

void TFtpWorker::RequestServerList(const TCommand& command) {
  Context& c = NewContext(0, command);
  try {
    NewTransfer(c);
    CURL* t = c.Transfer.get();
    c.Trace = TFtpTrace::Open("", "Get Server List");
    CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/get_ftp_la.php")));
    CurlCheck(CurlSetOptStr(t, CURLOPT_COOKIEFILE, ""));
    curl_easy_setopt(t, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
    curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
    SetVerbose(c);
    Attach(c);
    c.Step = stServerList;
  } catch (const std::exception& e) {
    PostMessageOf(c, fmkServerInfo, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::CompleteServerList(Context& c, CURLcode result) {
  c.Step = stFinished;
  if (result != CURLE_OK) {
    PostMessageOf(c, fmkServerInfo, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code == 200)
    PostMessageOf(c, fmkServerInfo, {});
  else
    PostMessageOf(c, fmkServerInfo, Format("HTTP error on GET %d", {code}));
}

// --- FTP password -----------------------------------------------------------------------------------

void TFtpWorker::RequestPassword(const TCommand& command) {
  Context& c = NewContext(0, command);
  try {
    UseCookiesOfLogin(c.Login);
    NewTransfer(c);
    CURL* t = c.Transfer.get();
    c.Trace = TFtpTrace::Open("", "FTP Get password");
    CurlCheck(CurlSetOptStr(t, CURLOPT_COOKIEFILE, ""));
    curl_easy_setopt(t, CURLOPT_TIMEOUT, 30L);
    CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/en/login.php")));
    CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, LoginFormBody(c.Login, c.Password)));
    curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
    curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
    SetVerbose(c);
    Attach(c);
    c.Step = stLogin;
  } catch (const std::exception& e) {
    PostMessageOf(c, fmkGetPassword, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::CompleteLogin(Context& c, CURLcode result) {
  if (result != CURLE_OK) {
    c.Step = stFinished;
    PostMessageOf(c, fmkGetPassword,
                  "Can not LOGIN to " + WebHost() + Format("/login, CURL error = %d", {static_cast<int>(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code != 200) {
    c.Step = stFinished;
    PostMessageOf(c, fmkGetPassword, Format("HTTP error %d on ", {code}) + WebHost() + "/login.php pages");
    return;
  }
  // The same handle asks for the password page with the login's cookies.
  c.Body.clear();
  c.Trace = TFtpTrace::Open("", "FTP Get password 2");
  CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_URL, WebUrl("/vexa/ftp.php?action=add")));
  // The login's session cookie opens the page; the account's name and password are not posted again.
  CurlCheck(curl_easy_setopt(c.Transfer.get(), CURLOPT_HTTPGET, 1L));
  c.Redirects = 0;
  c.Step = stPasswordPage;
  Rejoin(c);
}

void TFtpWorker::CompletePasswordPage(Context& c, CURLcode result) {
  c.Step = stFinished;
  if (result != CURLE_OK) {
    PostMessageOf(c, fmkGetPassword, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code == 200)
    PostMessageOf(c, fmkGetPassword, {});
  else
    PostMessageOf(c, fmkGetPassword, Format("HTTP error on GET %d", {code}));
}

// --- page job chains --------------------------------------------------------------------------------

void TFtpWorker::StartJobChain(const TCommand& command) {
  const bool ownWindow = command.Type != FTP_CMD_GET_FILES;
  Context& c = NewContext(ownWindow ? command.Window : 0, command);
  if (command.Type == FTP_CMD_GET_FILES || command.Type == FTP_CMD_ACOUNT_FILES) c.FolderId = command.FolderId;
  auto add = [&](std::string path, const std::string& query, std::int32_t kind, std::string post = {}) {
    if (!query.empty()) path += "?" + query;
    c.Jobs.push_back({std::move(path), kind, std::move(post)});
  };
  auto forEachLine = [&](const std::string& lines, auto&& f) {
    std::size_t p = 0;
    while (p < lines.size()) {
      std::size_t e = lines.find_first_of("\r\n", p);
      if (e == std::string::npos) e = lines.size();
      if (e > p) f(lines.substr(p, e - p));
      p = e + 1;
    }
  };
  switch (command.Type) {
    case FTP_CMD_GET_FILES:
      add("/vexa/ftp.php", "api=fm&fname=", fmkGetFiles);
      break;
    case FTP_CMD_ACOUNT_FILES:
      if (command.FolderId != 0) {
        add("/vexa/files_list.php", "format=json&s[id_file_folder]=" + std::to_string(command.FolderId), fmkAcountFiles);
      } else {
        add("/vexa/files_list.php", "", fmkAcountFolders);
        add("/vexa/files_list.php", "format=json", fmkAcountFiles);
      }
      break;
    case FTP_CMD_ACOUNT_FOLDERS:
      add("/vexa/files_list.php", "action=add_folder&name=" + EscapeFormValue(command.FolderName), fmkAcountFolders);
      break;
    case FTP_CMD_FILE_DELETE:
      forEachLine(command.Lines, [&](const std::string& id) {
        add("/vexa/file_info.php", "delete=" + EscapeFormValue(id), fmkFileDelete);
      });
      break;
    case FTP_CMD_FOLDER_DELETE:
      forEachLine(command.Lines, [&](const std::string& id) {
        add("/vexa/files_list.php", "action=delete_folder&folder_id=" + EscapeFormValue(id), fmkFolderDelete);
      });
      break;
    case FTP_CMD_SET_SAFE_MODE:
      add("/", "", fmkLanguage);
      add("/vexa/ftp.php", "", fmkSetSafeMode, command.SafeModeOn ? "safemodeftp=1&safemodeftp_on=1" : "safemodeftp=1");
      break;
    default:
      break;
  }
  if (c.Jobs.empty()) {
    FreeContext(c);
    return;
  }
  UseCookiesOfLogin(c.Login);
  c.Step = stJobs;
  try {
    StartFirstJob(c);
  } catch (const std::exception& e) {
    PostMessageOf(c, c.Jobs.front().Kind, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::StartFirstJob(Context& c) {
  if (c.Jobs.empty()) return;
  const TJob& job = c.Jobs.front();
  c.Body.clear();
  c.LoginRunning = false;
  NewTransfer(c);
  CURL* t = c.Transfer.get();
  c.JobKind = job.Kind;
  c.Trace = TFtpTrace::Open("", "Job: " + FtpMessageKindName(job.Kind) + "; url = " + job.Path);
  curl_easy_setopt(t, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
  curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
  SetVerbose(c);
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl(GetSiteLanguage() + job.Path)));
  ApplyCookies(t);
  if (!job.PostData.empty()) CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, job.PostData));
  Attach(c);
}

void TFtpWorker::LogInForJob(Context& c) {
  c.Trace = TFtpTrace::Open("", "Login");
  c.Body.clear();
  c.LoginTried = true;
  c.LoginRunning = true;
  c.Redirects = 0;
  CURL* t = c.Transfer.get();
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/en/login.php")));
  CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, LoginFormBody(c.Login, c.Password)));
  curl_easy_setopt(t, CURLOPT_COOKIE, nullptr);
  Rejoin(c);
}

void TFtpWorker::CompleteJob(Context& c, CURLcode result) {
  const std::int32_t kind = c.JobKind;
  if (result != CURLE_OK) {
    c.Step = stFinished;
    PostMessageOf(c, kind, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code != 200) {
    c.Step = stFinished;
    PostMessageOf(c, kind, Format("HTTP error on GET %d", {code}));
    return;
  }
  if (c.LoginRunning) {
    c.LoginRunning = false;
    if (c.Body.find("<title>Redirecting</title>") == std::string::npos) {
      c.Step = stFinished;
      PostMessageOf(c, kind, "Can not LOGIN to " + WebHost());
      return;
    }
    // Logged in: the job again from the top, now with the session's cookies. LoginTried stays set
    // until the chain moves on, so a session that does not stick cannot loop.
    StartFirstJob(c);
    return;
  }
  if (EffectiveUrl(c).find("login.php") != std::string::npos) {
    if (!c.LoginTried) {
      LogInForJob(c);
      return;
    }
    c.Step = stFinished;
    PostMessageOf(c, kind, "Can not LOGIN to " + WebHost());
    return;
  }
  if (kind == fmkLanguage) SetSiteLanguageFromUrl(EffectiveUrl(c));
  PostMessageOf(c, kind, {});
  c.Jobs.pop_front();
  c.LoginTried = false;
  Detach(c);
  if (c.Jobs.empty()) {
    c.Step = stFinished;
    return;
  }
  StartFirstJob(c);
}

}  // namespace qv::ftp_detail
