/*
 * Reads and writes the options document behind named mutexes shared by every browser process.
 * LoadOptions, SaveOptions and UpdateOptions resolve the file path, take this process's handle
 * from OptionsMutex, do their file work and release it; UpdateOptions keeps holding it across its
 * own load and save. A second named mutex, taken through LockOptionsForm, marks an open options
 * dialog and is also held by GetDontShow and SetDontShow around their file access. Failure to get
 * the path or a mutex comes back as null or false, with the reason printed on stderr.
 */
#include "ie/plugin_options.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"
#include "ie/plugin_langs.h"
#include "platform/env.h"

namespace qv::ie {
namespace {

using namespace std::chrono_literals;

// "true"/"false" in any case and numbers (non-zero is true); anything else reads as false.
bool ReadBoolean(const std::string& text) {
  // Worked cases: "TRUE" is true, "0" false, "12" true, "yes" false because strtol stops at the y,
  // and "" false.
  const std::string t = Lower(text);
  if (t == "true") return true;
  if (t == "false" || t.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  return end && *end == '\0' && v != 0;
}

// The process's handle, made on first use in the runtime folder the name belongs to (a process that is
// pointed at another runtime folder meets the others there). When it cannot be made (its name held by
// someone else, say) every load and save fails, and the reason is reported once per attempt to make it.
platform::NamedMutex* OptionsMutex() {
  // guard serializes this process's threads around the three statics below.
  static std::mutex guard;
  static std::unique_ptr<platform::NamedMutex> mutex;
  static std::string madeIn;
  std::lock_guard<std::mutex> lock(guard);
  std::string why;
  try {
    const std::string folder = platform::RuntimeDir();
    // The handle is reused only while the runtime folder is unchanged; a different folder gets a
    // fresh handle made there.
    if (mutex && folder == madeIn) return mutex.get();
    mutex.reset();
    mutex = platform::NamedMutex::Create(kOptionsMutexName, false);
    // errno is read straight after the null result, before any other call can change it.
    if (!mutex) why = std::strerror(errno);
    madeIn = folder;
  } catch (const std::exception& e) {
    why = e.what();
  }
  // Printed by every call that ends without a handle, since each such call tries to make it again.
  if (!mutex) std::fprintf(stderr, "qvplug.opt: the options lock cannot be made (%s); the options are not read\n", why.c_str());
  return mutex.get();
}

// An abandoned mutex, whose last owner ended without releasing it, still passes ownership to the
// waiter, so it counts as had.
bool Owned(platform::WaitResult r) {
  return r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
}

}  // namespace

bool TQVPlugin_Options_IgnoreItem::SaveToNode(xmlNode* element) {
  SetAttribute(element, "name", name);
  return true;
}

// A missing name attribute gives an empty host instead of failing the load.
bool TQVPlugin_Options_IgnoreItem::LoadFromNode(xmlNode* element) {
  name = GetAttributeDefault(element, "name", "");
  return true;
}

void TQVPlugin_Options_IgnoreList::InitDefaults() {
  // Clearing first leaves exactly one item, the service host.
  ClearItems();
  AddHost(ServiceHost());
}

TXMLItemClass TQVPlugin_Options_IgnoreList::GetDefaultItemClass() const {
  return {"qvignoreitem", [] { return Make<TQVPlugin_Options_IgnoreItem>(); }};
}

// Any other node, text nodes included, gets an empty class.
TXMLItemClass TQVPlugin_Options_IgnoreList::GetItemClass(xmlNode* node) const {
  if (node->type == XML_ELEMENT_NODE && node->name && std::string(reinterpret_cast<const char*>(node->name)) == "qvignoreitem")
    return GetDefaultItemClass();
  return {};
}

// Linear scan on lower-cased forms, so hosts that differ only in case match.
int TQVPlugin_Options_IgnoreList::IndexOf(const std::string& host) {
  const std::string h = Lower(host);
  for (int i = 0; i < Count(); ++i)
    if (Lower(ItemName(i)) == h) return i;
  return -1;
}

// Does not look for an existing entry; when AddItem gives null, null is returned and nothing is
// named.
TQVPlugin_Options_IgnoreItem* TQVPlugin_Options_IgnoreList::AddHost(const std::string& host) {
  auto* item = static_cast<TQVPlugin_Options_IgnoreItem*>(AddItem());
  if (item) item->name = host;
  return item;
}

// A null item gives an empty name.
std::string TQVPlugin_Options_IgnoreList::ItemName(int index) {
  auto* item = static_cast<TQVPlugin_Options_IgnoreItem*>(Items(index));
  return item ? item->name : std::string();
}

// Created on first use, so both load and save always have a list to work on.
TQVPlugin_Options_IgnoreList& TQVPlugin_Options::IgnoreList() {
  if (!ignoreList_) ignoreList_ = Make<TQVPlugin_Options_IgnoreList>();
  return *ignoreList_;
}

// lang2 and dontshow go into attributes of the options element, dontshow as the words that
// ReadBoolean reads back.
bool TQVPlugin_Options::SaveToNode(xmlNode* element) {
  IgnoreList().SaveToParent(element);
  SetAttribute(element, "lang2", lang2);
  SetAttribute(element, "dontshow", dontshow ? "true" : "false");
  return true;
}

bool TQVPlugin_Options::LoadFromNode(xmlNode* element) {
  // Clearing drops the default host, so a file without a qvignorelist child loads an empty list.
  IgnoreList().ClearItems();
  if (xmlNode* list = FindChild(element, "qvignorelist", false, false)) IgnoreList().LoadFromNode(list);
  lang2 = GetAttributeDefault(element, "lang2", "");
  // A missing attribute reads as "false".
  dontshow = ReadBoolean(GetAttributeDefault(element, "dontshow", "false"));
  return true;
}

std::string ServiceHost() { return qv::WebHost(); }

std::string OptionsFilePath() { return platform::DataDir() + "/" + kOptionsFileName; }

namespace {

// The options file's path; nullopt, said on stderr, when the data folder is refused (the component's
// callers live in a browser: nothing may escape into it).
std::optional<std::string> UsableOptionsPath() {
  try {
    return OptionsFilePath();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvplug.opt: the options are not used: %s\n", e.what());
    return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<TQVPlugin_Options> LoadOptions(std::chrono::milliseconds wait) {
  // The path is resolved before any wait, so a refused data folder never blocks the caller.
  const auto usable = UsableOptionsPath();
  if (!usable) return nullptr;
  platform::NamedMutex* mutex = OptionsMutex();
  // From here on the mutex is owned, and it is released before the only return below.
  if (!mutex || !Owned(mutex->Wait(wait))) return nullptr;
  auto options = TXMLLoaderBase::Make<TQVPlugin_Options>();
  const std::string& path = *usable;
  struct stat st {};
  // Only an existing file is parsed; a missing one leaves the freshly made defaults.
  if (::stat(path.c_str(), &st) == 0 && !options->LoadFromFile(path)) {
    const TXmlError e = LastXmlError();
    std::fprintf(stderr, "qvplug.opt: %s is not readable (%d: %s); the defaults stand\n", path.c_str(), e.code,
                 e.text.c_str());
    options = TXMLLoaderBase::Make<TQVPlugin_Options>();  // nothing half-read survives
  }
  mutex->Release();
  return options;
}

bool SaveOptions(TQVPlugin_Options* options, std::chrono::milliseconds wait) {
  const auto usable = UsableOptionsPath();
  if (!usable) return false;
  platform::NamedMutex* mutex = OptionsMutex();
  // A null document fails before any wait.
  if (!options || !mutex || !Owned(mutex->Wait(wait))) return false;
  // The mutex is released whether or not the save succeeded.
  const bool saved = options->SaveToFile(*usable);
  mutex->Release();
  return saved;
}

bool UpdateOptions(std::chrono::milliseconds wait, const std::function<bool(TQVPlugin_Options&)>& change) {
  platform::NamedMutex* mutex = OptionsMutex();
  // This outer hold keeps other processes out between the LoadOptions and SaveOptions below.
  if (!mutex || !Owned(mutex->Wait(wait))) return false;
  bool saved = false;
  // The mutex is recursive for its owner: the load and the save below take it again.
  if (auto options = LoadOptions(wait); options && change(*options)) saved = SaveOptions(options.get(), wait);
  mutex->Release();
  return saved;
}

// lang2 is passed as is; an empty or unknown name leaves the current language unchanged, yet the
// result is still true.
bool ApplyOptionsLanguage() {
  auto options = LoadOptions(1000ms);
  if (!options) return false;
  GetLangManager().SetCurrentLanguage(options->lang2);
  return true;
}

// A creation error is reported and leaves lock null; a lock not had within one second also gives
// null, and the unique_ptr then destroys the handle.
std::unique_ptr<platform::NamedMutex> LockOptionsForm() {
  std::unique_ptr<platform::NamedMutex> lock;
  try {
    lock = platform::NamedMutex::Create(kOptionsLockMutexName, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvplug.opt: the dialog lock cannot be made (%s)\n", e.what());
  }
  if (!lock || !Owned(lock->Wait(1000ms))) return nullptr;
  return lock;
}

// Releases only a handle that is owned; either way the handle is destroyed when lock leaves scope
// at the end of the call.
bool UnlockOptionsForm(std::unique_ptr<platform::NamedMutex> lock) {
  if (!lock || !lock->owned()) return false;
  lock->Release();
  return true;
}

// True whenever Open gives a handle; that handle is dropped at once.
bool IsOptionsFormLocked() {
  try {
    return platform::NamedMutex::Open(kOptionsLockMutexName) != nullptr;
  } catch (const std::exception&) {
    return true;  // a lock held by someone else is never taken as free
  }
}

// The dialog lock is taken first and the file mutex inside LoadOptions second; missing either one
// makes the answer true.
bool GetDontShow() {
  auto lock = LockOptionsForm();
  if (!lock) return true;
  auto options = LoadOptions(1000ms);
  const bool value = options ? options->dontshow : true;
  UnlockOptionsForm(std::move(lock));
  return value;
}

// Does nothing without the dialog lock; the result of UpdateOptions is not checked, so a failed
// save leaves the flag as it was.
void SetDontShow(bool value) {
  auto lock = LockOptionsForm();
  if (!lock) return;
  UpdateOptions(1000ms, [value](TQVPlugin_Options& options) {
    options.dontshow = value;
    return true;
  });
  UnlockOptionsForm(std::move(lock));
}

}  // namespace qv::ie
