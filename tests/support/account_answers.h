// The worker's answers to the account requests as the Account tab's controller receives them: the file
// list of a folder (kind 7) and the folder page (kind 8), written in the service's own page forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/upload/ftp_upload_message.h"

namespace qvtest {

// One record of the file list; `extra` adds fields such as "file_password : 'x', download_cnt : 4".
inline std::string AcountFile(int key, const std::string& id, const std::string& name, long long size,
                              const std::string& extra = {}) {
  return std::to_string(key) + " : { id : " + std::to_string(key) + ", id_str : '" + id + "', filename_source : '" +
         name + "', size : " + std::to_string(size) + (extra.empty() ? "" : ", " + extra) + " }";
}

inline std::unique_ptr<qv::TFtpUploadMessage> FilesAnswer(std::int32_t folder, const std::vector<std::string>& files) {
  std::string body = "{ Files : { ";
  for (std::size_t i = 0; i < files.size(); ++i) body += (i ? ", " : "") + files[i];
  auto m = std::make_unique<qv::TFtpUploadMessage>();
  m->Kind = qv::fmkAcountFiles;
  m->FolderId = folder;
  m->Body = body + " } }";
  return m;
}

inline std::unique_ptr<qv::TFtpUploadMessage> FoldersAnswer(const std::vector<std::pair<std::string, int>>& folders) {
  auto m = std::make_unique<qv::TFtpUploadMessage>();
  m->Kind = qv::fmkAcountFolders;
  for (const auto& [name, id] : folders)
    m->Body += "<a href=\"?s[id_file_folder]=" + std::to_string(id) + "\"> [" + name + "] </a>\n";
  return m;
}

}  // namespace qvtest
