// The message box that shows the program's errors (a refused start among them). Its messages name
// folders and files and say what to run about them, so a path or a command is never broken over two
// lines: the lines break only between words.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

namespace qv {

// A critical box with the application's title and `message` as plain text (never read as markup). Qt
// would break a line inside a word at a "/" or a "-", so each such place is joined (U+2060, which takes
// no room): the box grows as wide as its longest word needs, up to the part of the screen Qt allows it.
// The joiners never leave the box: Ctrl+C copies the message as it is, and the text is not selectable.
std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& message);

// `text` with a word joiner wherever a line could break inside a word (not after a blank).
QString JoinWords(const QString& text);

}  // namespace qv
