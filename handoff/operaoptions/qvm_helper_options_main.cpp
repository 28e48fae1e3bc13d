// qvmHelper_options /u:SCRIPT [/d:URL] [/l:LANGUAGE] | /a
// Edits the options block of the Opera user script: with "/d:" it adds the URL's site to the list of
// sites without the button, otherwise it shows the options dialog. One instance at a time; a second
// start brings the first one's dialog to the front.
#include "handoff/operaoptions/options_main.h"
#include "platform/qt_messages.h"

int main(int argc, char** argv) {
  platform::QuietQtRuntimeFolderNotice();
  return qv::opera::OptionsMain(argc, argv);
}
