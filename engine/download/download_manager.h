// The registry of download items: one TFileData per file identifier (compared without regard to case),
// kept in an index and in the order of adding. It opens partial-download files back into items and
// reads and writes the download-list records of the profile file. User-interface thread only.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/download/file_data.h"

namespace qv {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class TDownloadManager {
 public:
  TDownloadManager();
  ~TDownloadManager();
  TDownloadManager(const TDownloadManager&) = delete;
  TDownloadManager& operator=(const TDownloadManager&) = delete;

  // The list views' side of SaveList / LoadList. Unset hooks fall back to the order of adding, to
  // doing nothing, and to dropping the message.
  std::function<std::vector<TFileData*>()> ItemsInDisplayOrder;  // UrlList, then FileList
  std::function<void(TFileData&)> AddListNode;
  std::function<void(const std::string&)> ReportError;  // an error box with an OK button

  // False when the identifier is already present.
  bool Add(const std::string& fileId);
  TFileData* FindById(const std::string& fileId) const;
  // Closes the item's file, deletes its partial file when it is the item's own, and frees the item.
  void Delete(const std::string& fileId);
  // Writes the segment map of every item whose map changed or that is downloading.
  void FlushSegmentMaps();
  // Opens a partial-download file exclusively and queues it in state waiting; raises EVyqError.
  TFileData& OpenQvFile(const std::string& path);
  void SpeedTick();
  // Every 21 s: items downloading with fewer than `threads` streams rest one tick or get more streams.
  void RestCycleTick(int threads, const std::function<void(TFileData&)>& startExtraThreads);

  void SaveList(std::ostream& out) const;
  // Reads records up to the list's end marker. False when the list is cut or damaged: what was read
  // so far is kept, and the caller stops reading the stream there. A record with no valid identifier
  // or with the identifier of an item already loaded is left out; an unknown state or an impossible
  // size is repaired; each such case is told in LoadRepairs.
  bool LoadList(std::istream& in);
  // What the last LoadList left out or repaired, one user text each (the profile's load report).
  std::vector<std::string> LoadRepairs;

  const std::vector<std::unique_ptr<TFileData>>& Items() const { return items_; }
  std::size_t Count() const { return items_.size(); }

 private:
  std::map<std::string, TFileData*, CaseInsensitiveLess> index_;
  std::vector<std::unique_ptr<TFileData>> items_;
};

}  // namespace qv
