// The question a click on one link asks: send this link or all links of the page, with "do not show
// again". Answers kAnswerAll (10), kAnswerThis (6) or kAnswerCancel (2).
#pragma once

#include <functional>

class QDialog;

namespace qv::ie {

// Shows the dialog modally. `run` replaces QDialog::exec for tests (it may press a button).
int RunDownloadInfoDialog(bool& dontShowAgain, const std::function<int(QDialog&)>& run = {});

}  // namespace qv::ie
