// Loopback listeners that keep the exact bytes every client sent them. A test that must show where a
// secret went reads these bytes, never a log that masks secrets before it stores them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvtest {

// An HTTP/1.1 answer with Content-Length and "Connection: close"; `headers` are whole lines without
// their CR LF ("Location: http://...").
std::string HttpAnswer(int status, const std::vector<std::string>& headers = {}, const std::string& body = {});

// The requests of one connection's raw bytes, split by their heads and Content-Length bodies.
std::vector<std::string> SplitHttpRequests(const std::string& bytes);

// Answers each request (read up to the end of its body) with what `answer` returns for its raw text,
// then closes the connection. Binds 127.0.0.1 on a free port.
class RawHttpServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  explicit RawHttpServer(Answer answer = {});
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const;
  // Every request received so far, raw, oldest first.
  std::vector<std::string> requests() const;
  // All bytes received so far, also of requests that never completed.
  std::string allBytes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Forwards every connection to 127.0.0.1:targetPort and keeps the bytes the clients sent through it.
class RecordingRelay {
 public:
  explicit RecordingRelay(int targetPort);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  int port() const;
  // The client-to-server bytes of each connection, oldest connection first.
  std::vector<std::string> connections() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qvtest
