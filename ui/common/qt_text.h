// Texts between the program and Qt: the program holds UTF-8 in std::string, Qt holds QString. Every
// window and dialog converts through these two, so there is one rule for the encoding.
#pragma once

#include <QString>
#include <string>

namespace qv {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace qv
