// What the three diagnostics windows keep: the HTTP traces, the log entries with the log's filter and
// the error entries, with the lines of their exports. No widget: the windows show these lists, and
// tests fill them directly. User-interface thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/log/trace.h"

namespace qv {

// What a view of a list needs to follow its rows: a row about to be added at a position and done, the
// oldest row about to go and gone.
struct TRowEvents {
  std::function<void(std::size_t row)> BeforeAdd = [](std::size_t) {};
  std::function<void()> AfterAdd = [] {};
  std::function<void()> BeforeEvictOldest = [] {};
  std::function<void()> AfterEvictOldest = [] {};

 protected:
  // Adds `entry` at the end of `items` and lets the oldest go while there are more than `maxEntries`,
  // telling the view each step.
  template <typename T>
  void AddBounded(std::deque<T>& items, T entry, std::size_t maxEntries) {
    BeforeAdd(items.size());
    items.push_back(std::move(entry));
    AfterAdd();
    while (items.size() > maxEntries) {
      BeforeEvictOldest();
      items.pop_front();
      AfterEvictOldest();
    }
  }
};

// One HTTP trace.
struct TTraceData {
  TTraceId Trace = kNoTrace;
  double Time = 0;
  std::string Id;  // the file identifier given when it was opened (may be empty)
  std::int32_t ThreadId = 0;
  std::string Title;
  std::string HeaderOut;
  std::string HeaderIn;
  std::string DataIn;
  std::string DataOut;
  std::string Text;
  std::int32_t Download = 0;

  std::size_t Bytes() const;
};

enum TTraceField : int { tfText, tfHeaderIn, tfHeaderOut, tfDataIn, tfDataOut };
const std::string& TraceField(const TTraceData& trace, TTraceField field);

// The traces of the run in the order they were opened, bounded in number and in bytes: the oldest go
// first, and appends to them are dropped from then on.
class TTraceList : public TRowEvents {
 public:
  static constexpr std::size_t kDefaultMaxTraces = 5000;
  static constexpr std::size_t kDefaultMaxBytes = 64u << 20;

  TTraceList(std::size_t maxTraces = kDefaultMaxTraces, std::size_t maxBytes = kDefaultMaxBytes)
      : maxTraces_(maxTraces), maxBytes_(maxBytes) {}

  // A trace message (WM_TRACE_...); false when it named a trace no longer kept (dropped). Returns
  // through `changed` the trace it touched.
  bool Apply(unsigned message, const TMessageArg& arg, const TTraceData** changed = nullptr);
  const std::deque<TTraceData>& Items() const { return items_; }
  const TTraceData* Find(TTraceId trace) const;
  std::size_t Bytes() const { return bytes_; }

 private:
  void Trim();
  std::deque<TTraceData> items_;
  std::size_t bytes_ = 0;
  std::size_t maxTraces_;
  std::size_t maxBytes_;
};

// "yyyy-mm-dd hh:nn:ss.zzz" (or without ".zzz") of a day-fraction date-time, local time.
std::string DiagnosticsTime(double dateTime, bool milliseconds = true);

struct TLogData {
  double Time = 0;
  std::int32_t ThreadId = 0;
  std::int32_t Category = 0;
  std::string Id;
  std::string Text;
};

// The log window's entries and filter: the categories shown (256 bits, all at first) and the id filter
// ("*" every entry, "" entries without id, else one id).
class TLogList : public TRowEvents {
 public:
  static constexpr std::size_t kDefaultMaxEntries = 100000;
  explicit TLogList(std::size_t maxEntries = kDefaultMaxEntries) : maxEntries_(maxEntries) { Shown.set(); }

  std::bitset<256> Shown;
  std::string IdFilter = "*";
  // The user-interface thread's id ("Main" in the thread column).
  std::int32_t MainThreadId = 0;

  void Add(TLogData entry);
  void Clear();
  bool IsShown(const TLogData& entry) const;
  const std::deque<TLogData>& Items() const { return items_; }
  const std::set<std::string>& Ids() const { return ids_; }
  std::string ThreadText(const TLogData& entry) const;
  // "%5d %s %10s Thread =%8s  %s" for every shown entry, in order.
  std::vector<std::string> ExportLines() const;

 private:
  std::deque<TLogData> items_;
  std::set<std::string> ids_;
  std::size_t maxEntries_;
};

struct TErrorData {
  double Time = 0;
  std::int32_t Type = 0;
  std::string Text;
};

class TErrorList : public TRowEvents {
 public:
  static constexpr std::size_t kDefaultMaxEntries = 20000;
  explicit TErrorList(std::size_t maxEntries = kDefaultMaxEntries) : maxEntries_(maxEntries) {}
  void Add(TErrorData entry);
  void Clear() { items_.clear(); }
  const std::deque<TErrorData>& Items() const { return items_; }
  // "%5d %s %12s %s" (the type name cut to 12 characters) for every entry.
  std::vector<std::string> ExportLines() const;

 private:
  std::deque<TErrorData> items_;
  std::size_t maxEntries_;
};

// The whole "Export All" file: every trace, then the log's and the error log's lines; CR LF endings.
std::string ExportAllText(const TTraceList& traces, const TLogList& log, const TErrorList& errors);
// Lines joined with CR LF after each.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace qv
