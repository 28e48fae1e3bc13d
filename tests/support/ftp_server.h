// A real FTP server (pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 and a free port, with one user
// whose home is a fresh folder. It can be told to break, fail or stall the next upload. The server is
// killed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qvtest {

class FtpServer {
 public:
  struct Options {
    std::string user = "qvuser";
    std::string password = "Ftp-Pa55word";
    std::string root;  // empty: a fresh folder
  };

  FtpServer();
  explicit FtpServer(Options options);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }  // as the server list names it
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& root() const { return options_.root; }
  std::string path(const std::string& name) const { return options_.root + "/" + name; }

  // Faults for the next upload (STOR or APPE) that starts; each applies once.
  void DropNextUploadAfter(std::int64_t bytes);   // the connection breaks after that many bytes
  void FailNextUploadWith451();                   // all data taken, then 451 instead of 226
  void StallNextUploadAfter(std::int64_t bytes);  // stops reading, keeps the connections open
  // All data taken and written, then the final reply waits for ReleaseHeldReply (or for the client
  // to give up). UploadReplyHeld is true while the server has the whole file and holds the reply.
  void HoldNextUploadReply();
  bool UploadReplyHeld() const;
  void ReleaseHeldReply();
  // True while an asked-for fault has not been taken up by an upload yet.
  bool FaultPending() const;

  // The most bytes a client on this machine can still hand over after a stall: the largest send
  // buffer the kernel gives it and what the stalled connection's receive buffer holds. An upload
  // longer than the stall point plus this (and the client's own buffer) is still in its data phase
  // when it is cut or cancelled; a shorter one may already wait for the server's final reply.
  static std::int64_t MostBytesBufferedAfterStall();

 private:
  void WriteControl(const std::string& line);
  Options options_;
  std::string control_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qvtest
