#include "ie/link_list.h"

#include "handoff/linkbatch/link_batch.h"

namespace qv::ie {

const TLinkListItem& TLinkList::Add(std::string href, std::string pageUrl, std::string text) {
  items_.push_back({std::move(pageUrl), std::move(href), std::move(text)});
  return items_.back();
}

bool TQVManager::SendLink(const TLinkListItem& item, std::int32_t flag) { return Send({&item}, flag); }

bool TQVManager::SendLinks(const TLinkList& list, std::int32_t flag) {
  std::vector<const TLinkListItem*> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(&list.Item(i));
  return Send(items, flag);
}

bool TQVManager::Send(const std::vector<const TLinkListItem*>& items, std::int32_t flag) {
  if (items.empty()) return false;
  std::lock_guard g(lock_);
  // A fresh batch per send: a payload never carries records of an earlier send.
  handoff::LinkBatch batch(timing_);
  for (const TLinkListItem* item : items)
    if (handoff::LinkBatchAdd(batch, item->Href.c_str(), item->PageUrl.c_str(), "") != 0) return false;
  return handoff::LinkBatchSend(batch, flag) == handoff::kHandoffOk;
}

TQVManager& GetQVManager() {
  static TQVManager* manager = new TQVManager;  // made once, whichever browser thread comes first
  return *manager;
}

}  // namespace qv::ie
