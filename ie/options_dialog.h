// The options dialog: the ignore list and the plug-in language. Only one may be open among all browser
// processes; it works on a copy of the options and saves only on OK.
#pragma once

#include <functional>

class QDialog;

namespace qv::ie {

// True when the user closed it with OK. `run` replaces QDialog::exec for tests.
bool ShowOptionsDialog(const std::function<int(QDialog&)>& run = {});

}  // namespace qv::ie
