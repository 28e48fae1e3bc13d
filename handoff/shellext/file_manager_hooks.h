// The hooks through which a Linux user's file managers show the extension's item: a KDE service menu
// and a GNOME Files script, per user ($XDG_DATA_HOME, else ~/.local/share), each running qv-shell-menu
// on the selection. Neither file manager asks the extension when it builds its menu, so the hooks carry
// the item's state themselves: they exist only while the extension is switched on, and the KDE item's
// label and the GNOME script's name are the current language's menu text. Registration writes them; the
// main program brings them up to date whenever it changes the switch or the language.
#pragma once

#include <string>

namespace qv::shellext {

std::string KdeServiceMenuPath();
// The GNOME Files script of the current language's menu text (its file name is the item's label).
std::string GnomeScriptPath();
// The host the hooks start: qv-shell-menu beside the library, or in the installed tree's bin folder.
std::string ShellMenuHostFor(const std::string& libraryPath);

// Writes both hooks for `host` with the current language's texts (removing a GNOME script of another
// language first); a file already holding the same text is not written again. False when a hook cannot
// be written.
bool WriteFileManagerHooks(const std::string& host);
// Removes every hook file this extension wrote (a file of the user's own under the name stays).
void RemoveFileManagerHooks();

// After a change of the switch or the language: when the extension is registered, the hooks follow
// (none while switched off, else with the current language). Nothing happens when it is not registered.
void UpdateFileManagerHooks();

}  // namespace qv::shellext
