// The program's exception family. Every class names itself (className) so that the loader's wrapper and
// LogException can write which kind of failure happened.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class EQvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* className() const noexcept { return "EQvError"; }
};

// Invalid input (size texts, settings), unreadable partial-download files, a curl handle that cannot be made.
// Its message is shown to the user.
class EVyqError : public EQvError {
 public:
  using EQvError::EQvError;
  const char* className() const noexcept override { return "EVyqError"; }
};

// A failed libcurl set-up call: "Curl error %d: %s".
class ECurlError : public EQvError {
 public:
  ECurlError(int code, const std::string& message) : EQvError(message), code_(code) {}
  const char* className() const noexcept override { return "ECurlError"; }
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// A failed file operation, carrying the system's message (strerror) and errno.
class EInOutError : public EQvError {
 public:
  EInOutError(int errorCode, const std::string& message) : EQvError(message), errorCode_(errorCode) {}
  const char* className() const noexcept override { return "EInOutError"; }
  int errorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};

// A property or string stream that cannot be read (truncated, unknown property, unsuitable value form).
class EReadError : public EQvError {
 public:
  using EQvError::EQvError;
  const char* className() const noexcept override { return "EReadError"; }
};

// The class name of any exception: ours name themselves, the standard ones by their kind.
const char* ExceptionClassName(const std::exception& e) noexcept;

}  // namespace qv
