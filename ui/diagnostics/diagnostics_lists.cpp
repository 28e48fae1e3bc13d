/*
 * Keeps the bounded lists behind the diagnostics windows and turns them into export text.
 * TTraceList creates a trace on WM_TRACE_NEW and appends later messages to one of its text fields,
 * keeping a running byte count. Trim then evicts the oldest traces while the count or the byte
 * limit is exceeded, announcing each add and eviction through the row events. TLogList also
 * gathers ids and decides which entries its filter shows. The export functions format numbered
 * lines and join them with CR LF.
 */
#include "ui/diagnostics/diagnostics_lists.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

#include "engine/core/date_time.h"
#include "engine/core/format.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"

namespace qv {
namespace {

// Width of the "=" rule that opens each trace in ExportAllText.
constexpr std::size_t kTraceRuleWidth = 104;

// The plain and hex variants of a data message write the same field. A message without a field
// gets null, which makes Apply return false.
std::string* MutableField(TTraceData& trace, unsigned message) {
  switch (message) {
    case WM_TRACE_HEADER_IN: return &trace.HeaderIn;
    case WM_TRACE_HEADER_OUT: return &trace.HeaderOut;
    case WM_TRACE_DATA_IN:
    case WM_TRACE_DATA_IN_HEX: return &trace.DataIn;
    case WM_TRACE_DATA_OUT:
    case WM_TRACE_DATA_OUT_HEX: return &trace.DataOut;
    case WM_TRACE_TEXT: return &trace.Text;
    default: return nullptr;
  }
}

// Appends bytes as two hexadecimal digits and a blank each; once the field passes kTraceHexChars it
// ends with "..." and takes nothing more. Returns the characters added.
std::size_t AppendHex(std::string& field, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t before = field.size();
  for (unsigned char b : bytes) {
    // The limit is checked before each byte, so a field ends at most one byte's three characters
    // past kTraceHexChars, plus "...". Once over the limit, a later call adds nothing and returns
    // 0.
    if (field.size() > kTraceHexChars) break;
    field += kDigits[b >> 4];
    field += kDigits[b & 15];
    field += ' ';
  }
  if (field.size() > kTraceHexChars && !field.ends_with("...")) field += "...";
  return field.size() - before;
}

bool IsHexMessage(unsigned message) { return message == WM_TRACE_DATA_IN_HEX || message == WM_TRACE_DATA_OUT_HEX; }

}  // namespace

// Struct size plus text lengths. Apply adds each field's growth to bytes_, so bytes_ follows the
// sum of Bytes() over the list and Trim can subtract a trace's share on eviction.
std::size_t TTraceData::Bytes() const {
  return sizeof(TTraceData) + Id.size() + Title.size() + HeaderOut.size() + HeaderIn.size() + DataIn.size() +
         DataOut.size() + Text.size();
}

// tfText and any value not listed give Text.
const std::string& TraceField(const TTraceData& trace, TTraceField field) {
  switch (field) {
    case tfHeaderIn: return trace.HeaderIn;
    case tfHeaderOut: return trace.HeaderOut;
    case tfDataIn: return trace.DataIn;
    case tfDataOut: return trace.DataOut;
    case tfText: break;
  }
  return trace.Text;
}

const TTraceData* TTraceList::Find(TTraceId trace) const {
  // Appends go mostly to the newest traces.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->Trace == trace) return &*it;
  return nullptr;
}

// Returns true when the message was applied. WM_TRACE_NEW takes arg.Text as the Id. Any other
// message needs a trace that is still listed, so one for an evicted or unknown trace returns
// false. `changed` is looked up again after Trim, because Trim can evict the touched trace itself;
// it is then null.
bool TTraceList::Apply(unsigned message, const TMessageArg& arg, const TTraceData** changed) {
  if (changed) *changed = nullptr;
  if (message == WM_TRACE_NEW) {
    TTraceData trace;
    trace.Trace = arg.Trace;
    trace.Time = arg.Time;
    trace.Id = arg.Text;
    trace.ThreadId = arg.ThreadId;
    trace.Title = arg.Title;
    bytes_ += trace.Bytes();
    BeforeAdd(items_.size());
    items_.push_back(std::move(trace));
    AfterAdd();
    const TTraceId id = arg.Trace;
    Trim();
    if (changed) *changed = Find(id);
    return true;
  }
  auto* trace = const_cast<TTraceData*>(Find(arg.Trace));
  if (!trace) return false;
  if (message == WM_TRACE_DOWNLOAD_FLAG) {
    // Only the text "1" sets the flag; anything else clears it. The byte count is unchanged.
    trace->Download = arg.Text == "1" ? 1 : 0;
  } else if (std::string* field = MutableField(*trace, message)) {
    if (IsHexMessage(message)) {
      bytes_ += AppendHex(*field, arg.Text);
    } else {
      *field += arg.Text;
      bytes_ += arg.Text.size();
    }
  } else {
    return false;
  }
  const TTraceId id = arg.Trace;
  Trim();
  if (changed) *changed = Find(id);
  return true;
}

void TTraceList::Trim() {
  // Trim evicts from the front until both limits hold or the list is empty. The min() keeps bytes_
  // from wrapping below zero.
  while (!items_.empty() && (items_.size() > maxTraces_ || bytes_ > maxBytes_)) {
    BeforeEvictOldest();
    bytes_ -= std::min(bytes_, items_.front().Bytes());
    items_.pop_front();
    AfterEvictOldest();
  }
}

// dateTime counts days, so milliseconds come from the value times 86,400,000. 123456789.4 ms
// rounds to 123456789, giving 789. A negative remainder is moved into 0 to 999.
std::string DiagnosticsTime(double dateTime, bool milliseconds) {
  const std::time_t seconds = DateTimeToUnix(dateTime);
  std::tm local{};
  localtime_r(&seconds, &local);
  if (!milliseconds) return FormatDateTime(local);
  long long ms = std::llround(dateTime * 86400000.0) % 1000;
  if (ms < 0) ms += 1000;
  return FormatDateTime(local, TDateTimeParts::DateAndTime, static_cast<int>(ms));
}

void TLogList::Add(TLogData entry) {
  // Only non-empty ids are gathered; they are what the filter dialog offers.
  if (!entry.Id.empty()) ids_.insert(entry.Id);
  AddBounded(items_, std::move(entry), maxEntries_);
}

void TLogList::Clear() {
  items_.clear();
  ids_.clear();
}

// Categories outside 0 to 255 are never shown. IdFilter "*" passes every id, an empty filter
// passes only entries without an id, and any other value needs an exact match.
bool TLogList::IsShown(const TLogData& entry) const {
  if (entry.Category < 0 || entry.Category >= 256 || !Shown.test(static_cast<std::size_t>(entry.Category)))
    return false;
  return IdFilter == "*" || IdFilter == entry.Id;
}

std::string TLogList::ThreadText(const TLogData& entry) const {
  return entry.ThreadId == MainThreadId ? std::string("Main") : std::to_string(entry.ThreadId);
}

// `position` counts hidden entries too, so the numbers match the window's "#" column: if only
// entries 1 and 3 pass the filter, the lines are numbered 1 and 3.
std::vector<std::string> TLogList::ExportLines() const {
  std::vector<std::string> lines;
  int position = 0;
  for (const auto& entry : items_) {
    ++position;
    if (!IsShown(entry)) continue;
    lines.push_back(Format("%5d %s %10s Thread =%8s  %s",
                           FormatArgs(position, DiagnosticsTime(entry.Time), LogCategoryName(entry.Category),
                                      ThreadText(entry), entry.Text)));
  }
  return lines;
}

void TErrorList::Add(TErrorData entry) { AddBounded(items_, std::move(entry), maxEntries_); }

std::vector<std::string> TErrorList::ExportLines() const {
  std::vector<std::string> lines;
  int position = 0;
  for (const auto& entry : items_)
    lines.push_back(Format("%5d %s %12s %s", FormatArgs(++position, DiagnosticsTime(entry.Time),
                                                        ErrorTypeName(entry.Type).substr(0, 12), entry.Text)));
  return lines;
}

// Every line, the last included, ends with CR LF; an empty vector gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Each trace gets a rule, its time and title, Id, ThreadId, then its Text, HeaderOut, HeaderIn and
// DataIn, and three blank lines; DataOut is left out. The LOG and ERRORS sections follow, each
// after three blank lines and a heading line.
std::string ExportAllText(const TTraceList& traces, const TLogList& log, const TErrorList& errors) {
  std::vector<std::string> lines;
  for (const auto& t : traces.Items()) {
    lines.push_back(std::string(kTraceRuleWidth, '='));
    lines.push_back(DiagnosticsTime(t.Time, false) + " " + t.Title);
    lines.push_back("Id=" + t.Id);
    lines.push_back("ThreadId=" + std::to_string(t.ThreadId));
    for (const std::string* field : {&t.Text, &t.HeaderOut, &t.HeaderIn, &t.DataIn}) lines.push_back(*field);
    lines.insert(lines.end(), 3, std::string());
  }
  lines.insert(lines.end(), 3, std::string());
  lines.push_back(" LOG ");
  lines.push_back({});
  for (auto& line : log.ExportLines()) lines.push_back(std::move(line));
  lines.insert(lines.end(), 3, std::string());
  lines.push_back(" ERRORS ");
  lines.push_back({});
  for (auto& line : errors.ExportLines()) lines.push_back(std::move(line));
  return JoinLines(lines);
}

}  // namespace qv
