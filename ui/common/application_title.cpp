/*
 * Keeps the program title in a function-local static that starts as kApplicationTitle and can be
 * replaced for every later caller.
 */
#include "ui/common/application_title.h"

namespace qv {
namespace {

std::string& TitleStorage() {
  static std::string title = kApplicationTitle;
  return title;
}

}  // namespace

const std::string& ApplicationTitle() { return TitleStorage(); }
void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }

}  // namespace qv
