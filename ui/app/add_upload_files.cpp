// TMainForm.AddUploadFiles: the upload queue's entry point for files handed over by other programs,
// dropped on the window or chosen with the add-files command. The upload tab adds the files to its
// queue here; the log lines stay, the hand-off tests look for them.
#include "engine/log/log.h"
#include "ui/app/main_form.h"
#include "ui/upload/upload_tab.h"

namespace qv {

void TMainForm::AddUploadFiles(const std::vector<std::string>& paths) {
  Log(LOG_UPLOAD, "MainForm", "AddUploadFiles: " + std::to_string(paths.size()) + " file(s)");
  for (const auto& path : paths) Log(LOG_UPLOAD, "MainForm", "AddUploadFiles: " + path);
  if (uploads_) uploads_->AddFiles(paths);
}

}  // namespace qv
