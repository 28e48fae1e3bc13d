// Per-user protection of secrets: AES-256-GCM with a random key in "protect.key" (0600) in the data
// folder. Blob: "QVP" 0x01, 12-byte nonce, ciphertext, 16-byte tag; the 4-byte header is authenticated.
#include "platform/secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "runtime_files.h"

namespace platform {
namespace {

// The same four bytes open every blob and are fed to GCM as authenticated data before the body, so
// a blob whose header differs in any byte is refused by UnprotectData rather than misread.
constexpr unsigned char kHeader[4] = {'Q', 'V', 'P', 1};
// A blob holds at least 4 + 12 + 16 = 32 bytes, which is what an empty secret encrypts to.
constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// Frees its context on every way out of a call, throws included; `ctx` is null when allocation
// fails, and both callers check that before use.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// A key file that anyone else could read, or of the wrong size, is refused rather than used.
std::optional<std::string> ReadKey(const std::string& path) {
  // A missing file gives nullopt, which LoadOrCreateKey takes as the sign to make a key.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::string key(kKeySize, '\0');
  // The checks run left to right and stop at the first failure, so the key is read only from a
  // file of this uid with no group or other bits (0600 passes, 0640 fails) and a size of exactly
  // 32.
  bool ok = fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 0077) == 0 &&
            st.st_size == static_cast<off_t>(kKeySize) && read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
  close(fd);
  if (!ok) throw std::runtime_error("the key file " + path + " is not a private 32-byte key");
  return key;
}

// The key is read from disk on each call and is not kept in memory between calls.
std::string LoadOrCreateKey() {
  const std::string path = DataDir() + "/protect.key";
  if (auto key = ReadKey(path)) return *key;
  unsigned char fresh[kKeySize];
  if (RAND_bytes(fresh, sizeof fresh) != 1) throw std::runtime_error("no random bytes for the key");
  // Written aside and linked into place: two processes starting at once agree on one key.
  const std::string tmp = path + ".new" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write the key file");
  // The key is synced before it gets its real name, so the name never shows a file that is still
  // empty.
  bool ok = write(fd, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh) && fsync(fd) == 0;
  close(fd);
  // link never replaces an existing name: with EEXIST another process placed its key first, and
  // this one's fresh key is dropped.
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  if (!ok) throw std::runtime_error("cannot write the key file");
  // Reading back gives both racing processes the key that is actually on disk.
  if (auto key = ReadKey(path)) return *key;
  throw std::runtime_error("the key file vanished");
}

}  // namespace

// Output is 32 bytes plus the secret's length (a 10-byte secret gives 42), and each call draws a
// fresh nonce.
std::string ProtectData(const std::string& plain) {
  const std::string key = LoadOrCreateKey();
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("no random bytes for the nonce");
  CipherCtx c;
  std::string out(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  std::string body(plain.size(), '\0');
  int len = 0;
  unsigned char tag[kTagSize];
  // The first init chooses the cipher so the nonce length can be set to 12 before the key and
  // nonce are given; the update with no output adds the header as authenticated data. GCM adds no
  // bytes at Final.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, kHeader, sizeof kHeader) != 1 ||
      EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(body.data()), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(body.data()) + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
    throw std::runtime_error("encryption failed");
  out += body;
  out.append(reinterpret_cast<const char*>(tag), sizeof tag);
  return out;
}

// Each failure (too short, wrong header, no key, wrong tag) gives the same nullopt.
std::optional<std::string> UnprotectData(const std::string& blob) {
  if (blob.size() < sizeof kHeader + kNonceSize + kTagSize ||
      blob.compare(0, sizeof kHeader, reinterpret_cast<const char*>(kHeader), sizeof kHeader) != 0)
    return std::nullopt;
  std::string key;
  try {
    key = LoadOrCreateKey();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data()) + sizeof kHeader;
  // For a 42-byte blob this is 42 − 4 − 12 − 16 = 10.
  const std::size_t bodySize = blob.size() - sizeof kHeader - kNonceSize - kTagSize;
  const auto* body = nonce + kNonceSize;
  std::string tag = blob.substr(blob.size() - kTagSize);
  std::string plain(bodySize, '\0');
  CipherCtx c;
  int len = 0;
  // The tag is set before Final, which fails on a mismatch, so a change to any byte of the blob
  // ends in nullopt.
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, kHeader, sizeof kHeader) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, body, static_cast<int>(bodySize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
    return std::nullopt;
  return plain;
}

}  // namespace platform
