// The links the page scanner found on the current page, and the client that hands one of them or all
// of them to the running main program (starting it when needed) through the shared link sender.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"

namespace qv::ie {

struct TLinkListItem {
  std::string PageUrl;   // the page that carried the link: sent as the referrer
  std::string Href;      // the link: sent
  std::string LinkText;  // kept, never sent
};

// An item's index is its position; the scanner writes it into the spans' "qvlistidx".
class TLinkList {
 public:
  const TLinkListItem& Add(std::string href, std::string pageUrl, std::string text);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TLinkListItem& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<TLinkListItem> items_;
};

inline constexpr std::int32_t kFlagAddAtOnce = 1;
inline constexpr std::int32_t kFlagAskUser = 0;

// One per process. Sends are serialised: a second browser window's send waits for the first.
class TQVManager {
 public:
  explicit TQVManager(handoff::HandoffTiming timing = {}) : timing_(timing) {}
  // True only when the payload was handed over to the main program's window.
  bool SendLink(const TLinkListItem& item, std::int32_t flag);
  // Every item in list order; false for an empty list.
  bool SendLinks(const TLinkList& list, std::int32_t flag);

 private:
  bool Send(const std::vector<const TLinkListItem*>& items, std::int32_t flag);

  std::mutex lock_;
  handoff::HandoffTiming timing_;
};

TQVManager& GetQVManager();

}  // namespace qv::ie
