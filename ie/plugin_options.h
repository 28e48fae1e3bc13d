// The component's options file "qvplug.opt" (XML): the plug-in language, whether to ask which links
// to send, and the ignore list of page hosts whose links are listed but not decorated. Every browser
// process reads and writes it under the named mutex "QVPluginOptionsMutex"; "QVPluginOptionsLockMutex"
// marks an open options dialog and guards the question flag.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ie/xml_loader.h"
#include "platform/sync.h"

namespace qv::ie {

inline constexpr const char* kOptionsFileName = "qvplug.opt";
inline constexpr const char* kOptionsMutexName = "QVPluginOptionsMutex";
inline constexpr const char* kOptionsLockMutexName = "QVPluginOptionsLockMutex";

class TQVPlugin_Options_IgnoreItem : public TXMLLoaderBase {
 public:
  std::string name;
  void InitDefaults() override { name.clear(); }
  std::string GetNodeName() const override { return "qvignoreitem"; }
  bool SaveToNode(xmlNode* element) override;
  bool LoadFromNode(xmlNode* element) override;
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TQVPlugin_Options_IgnoreItem>(); }
};

class TQVPlugin_Options_IgnoreList : public TXMLListLoaderBase {
 public:
  // An empty list with the service's own host in it.
  void InitDefaults() override;
  std::string GetNodeName() const override { return "qvignorelist"; }
  TXMLItemClass GetDefaultItemClass() const override;
  // Only children named exactly "qvignoreitem" are items.
  TXMLItemClass GetItemClass(xmlNode* node) const override;
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TQVPlugin_Options_IgnoreList>(); }

  int IndexOf(const std::string& host);  // the first item of that name (any case), or -1
  TQVPlugin_Options_IgnoreItem* AddHost(const std::string& host);
  std::string ItemName(int index);
};

class TQVPlugin_Options : public TXMLLoaderDocumentBase {
 public:
  std::string lang2;
  bool dontshow = false;

  void InitDefaults() override {}
  std::string GetNodeName() const override { return "qvoptions"; }
  // Always writes the ignore list, so the service's own host stays ignored after any save.
  bool SaveToNode(xmlNode* element) override;
  bool LoadFromNode(xmlNode* element) override;
  std::unique_ptr<TXMLLoaderBase> NewInstance() const override { return Make<TQVPlugin_Options>(); }

  TQVPlugin_Options_IgnoreList& IgnoreList();  // made (with its default) on first use

 private:
  std::unique_ptr<TQVPlugin_Options_IgnoreList> ignoreList_;
};

// The service's web host as the link expression and the default ignore item know it.
std::string ServiceHost();
// The options file's path: the component's data folder followed by "qvplug.opt".
std::string OptionsFilePath();

// The document loaded under the file mutex, or nothing when the mutex was not had within `wait`. A
// missing or malformed file gives the defaults (a malformed one is reported on stderr and left alone).
std::unique_ptr<TQVPlugin_Options> LoadOptions(std::chrono::milliseconds wait);
// Saves under the file mutex; true only when the file was written.
bool SaveOptions(TQVPlugin_Options* options, std::chrono::milliseconds wait);
// Loads, changes and saves the options while holding the file mutex the whole time, so a change made by
// another process in between is never lost. False when the mutex was not had or the save failed;
// `change` returns false to save nothing.
bool UpdateOptions(std::chrono::milliseconds wait, const std::function<bool(TQVPlugin_Options&)>& change);
// Makes lang2 the current plug-in language; false when the options could not be loaded.
bool ApplyOptionsLanguage();

// The dialog lock: held while an options dialog is open anywhere, and around the question flag.
std::unique_ptr<platform::NamedMutex> LockOptionsForm();
bool UnlockOptionsForm(std::unique_ptr<platform::NamedMutex> lock);
bool IsOptionsFormLocked();
// True also when the lock or the file cannot be had (the question is then not asked).
bool GetDontShow();
void SetDontShow(bool value);

}  // namespace qv::ie
