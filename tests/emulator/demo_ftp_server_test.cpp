// The FTP server that the demo starts beside the emulator (tests/support/ftp_server.py), as the demo
// runs it: a port it cannot listen on ends it at once with one sentence, as the emulator's own clash does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/run_program.h"
#include "support/test_env.h"

namespace {

TEST(DemoFtpServer, APortInUseEndsItWithOneSentence) {
  qvtest::UseFreshFolders();
  // Another program's listener on a free loopback port.
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  qvtest::TRunOptions options;
  options.env = {{"PYTHONPATH", ""}, {"PYTHONHOME", ""}};  // Debian's interpreter with its own packages
  options.timeout = std::chrono::seconds(30);
  const auto run =
      qvtest::RunProgram({"/usr/bin/python3", QVM_SOURCE_DIR "/tests/support/ftp_server.py", "--root",
                          qvtest::MakeTempDir("ftp-root"), "--user", "vexa", "--password", "Ftpvexa", "--port", port},
                         options);
  ::close(other);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ftp_server: cannot listen on 127.0.0.1:" + port + ": the port is in use by another program\n");
}

}  // namespace
