// The other process of the cross-process tests. Usage: platform_peer <command> <args...>; results go to
// the file named by the last argument where a command has one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/atoms.h"
#include "platform/env.h"
#include "platform/mapping.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/window.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

void WriteResult(const std::string& path, const std::string& text) {
  std::ofstream out(path + ".tmp");
  out << text;
  out.close();
  std::rename((path + ".tmp").c_str(), path.c_str());
}

void SignalReady(const std::string& name) {
  if (auto ready = NamedEvent::Create(name, true, false)) ready->Set();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };

  if (cmd == "echo-window") {  // echo-window <own title> <reply title>: answers every post with msg+1
    const std::string replyTitle = arg(3);
    HWND w = CreateWindow(
        [&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_CLOSE) {
            queue::PostQuitMessage(0);
          } else if (HWND reply = FindWindow(replyTitle)) {
            PostMessage(reply, msg + 1, wp + 1, lp + 1);
          }
          return 0;
        },
        arg(2));
    int code = queue::Run();
    DestroyWindow(w);
    return code;
  }
  if (cmd == "register-message") {  // register-message <name> <result>
    WriteResult(arg(3), std::to_string(RegisterWindowMessage(arg(2))));
    return 0;
  }
  if (cmd == "atom-add") {  // atom-add <name> <result>
    WriteResult(arg(3), std::to_string(GlobalAddAtom(arg(2))));
    return 0;
  }
  if (cmd == "atom-take") {  // atom-take <atom> <result>: reads the name and deletes the atom, as the receiver does
    auto atom = static_cast<ATOM>(std::stoul(arg(2)));
    auto name = GlobalGetAtomName(atom);
    GlobalDeleteAtom(atom);
    WriteResult(arg(3), name ? "name:" + *name : "none");
    return 0;
  }
  if (cmd == "mapping-read") {  // mapping-read <name> <result>
    auto mapping = FileMapping::Open(arg(2));
    if (!mapping) {
      WriteResult(arg(3), "absent");
      return 0;
    }
    const char* data = static_cast<const char*>(mapping->data());
    WriteResult(arg(3), std::to_string(mapping->size()) + ":" + std::string(data, strnlen(data, mapping->size())));
    return 0;
  }
  if (cmd == "mapping-hold") {  // mapping-hold <name> <ready event> <release event>
    auto mapping = FileMapping::Open(arg(2));
    auto release = NamedEvent::Create(arg(4), true, false);
    if (!mapping) return 3;
    SignalReady(arg(3));
    release->Wait(60s);
    return 0;
  }
  if (cmd == "mutex-hold") {  // mutex-hold <name> <ready event>: takes the mutex and waits to be killed
    auto mutex = NamedMutex::Create(arg(2), true);
    if (!mutex || !mutex->owned()) return 3;
    SignalReady(arg(3));
    std::this_thread::sleep_for(120s);
    return 0;
  }
  if (cmd == "event-set") {  // event-set <name>
    auto event = NamedEvent::Open(arg(2));
    if (!event) return 3;
    event->Set();
    return 0;
  }
  if (cmd == "object-take") {  // object-take <mutex|event|mapping> <name>: 0 got it, 10 refused, 11 failed
    try {
      bool got = false;
      if (arg(2) == "mutex") got = NamedMutex::Create(arg(3)) != nullptr;
      if (arg(2) == "event") got = NamedEvent::Create(arg(3), true, false) != nullptr;
      if (arg(2) == "mapping") got = FileMapping::Open(arg(3)) != nullptr;
      return got ? 0 : 11;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 10;
    }
  }
  if (cmd == "mapping-create-hold") {  // mapping-create-hold <name> <ready event>: creates it and waits to be killed
    auto mapping = FileMapping::Create(arg(2), 4096);
    SignalReady(arg(3));
    std::this_thread::sleep_for(120s);
    return 0;
  }
  if (cmd == "runtime-dir") {  // runtime-dir <result>: the runtime folder, or why there is none (exit 10)
    try {
      WriteResult(arg(2), RuntimeDir());
      return 0;
    } catch (const std::exception& e) {
      WriteResult(arg(2), e.what());
      return 10;
    }
  }
  if (cmd == "registry-write") {  // registry-write <key> <prefix> <count>
    const int count = std::stoi(arg(4));
    for (int i = 0; i < count; ++i)
      if (!RegSetDword(Hive::CurrentUser, arg(2), arg(3) + std::to_string(i), static_cast<std::uint32_t>(i))) return 4;
    return 0;
  }
  return 2;
}
