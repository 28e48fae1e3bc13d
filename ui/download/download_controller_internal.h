// What the download controller's files share: the answers to a stream, the controller's own timer and
// message, the clock, and the job that finishes a completed file. Not part of the public interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/core/unique_fd.h"
#include "ui/download/download_controller.h"

namespace qv {
namespace download_detail {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

constexpr LRESULT kGoOn = 0;
constexpr LRESULT kStop = -1;
constexpr std::uintptr_t kStaggerTimer = 1;
// Posted to the controller's own window by a worker that finished a completed file.
constexpr platform::UINT kFileFinished = platform::WM_APP + 1;

inline TDateTime Now() { return std::chrono::system_clock::now(); }

}  // namespace download_detail

// What a worker does with a completed file and what it found, for the user-interface thread.
struct TDownloadController::TFinishJob {
  std::string FileId;
  std::int64_t FileSize = 0;
  std::string TempFileName;
  TUniqueFd Fd;  // the item's descriptor while the worker has it
  bool Truncated = false;
  std::string Moved;       // the finished file's name; empty when a step failed
  std::string FailedCall;  // the step that failed
  int Error = 0;
  std::atomic<bool> Done{false};
  std::thread Worker;

  // On the worker: cut the file to its size, make it durable and give it its final name
  // (download_completion.cpp).
  void Run();
  void Fail(const char* call);
};

}  // namespace qv
