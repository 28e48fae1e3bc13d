// The registry in one SQLite file (WAL, busy time-out) shared by the user's processes. Key paths and
// value names compare without regard to ASCII case; a key's spelling is kept as first created.
#include "platform/registry.h"

#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "platform/env.h"
#include "runtime_files.h"

namespace platform {
namespace {

// Another process holding the write lock is waited for up to 15 seconds before a statement fails
// with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 15000;

// Turns '/' into '\', drops empty segments and removes separators at either end. For example,
// "/Software//App/" gives "Software\App", and "" or "\" gives "", the hive root.
std::string NormalizeKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '/' ) c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) {
    // If prepare fails, stmt stays null, and Step then reports SQLITE_ERROR so every caller sees
    // the failure.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) stmt = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement& Bind(int i, int v) {
    sqlite3_bind_int(stmt, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as key.substr(...) can be
    // bound.
    sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& v) {
    sqlite3_bind_blob(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return stmt ? sqlite3_step(stmt) : SQLITE_ERROR; }
  std::string Text(int col) {
    // The column is read as a blob, so embedded NULs are kept with their exact length. A NULL
    // column gives an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(stmt, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
  }
};

class Database {
 public:
  explicit Database(const std::string& path) {
    // NOFOLLOW refuses a registry path that is a symbolic link. FULLMUTEX serializes use of the
    // connection.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      // When db_ is null, Exec returns false and every Statement built on it fails.
      return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    // COLLATE NOCASE also applies to the primary keys, so "Software" and "SOFTWARE" are the same
    // row, and INSERT OR IGNORE keeps the spelling that came first.
    Exec("CREATE TABLE IF NOT EXISTS keys(hive INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
         " PRIMARY KEY(hive, path))");
    Exec("CREATE TABLE IF NOT EXISTS vals(hive INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
         " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB, PRIMARY KEY(hive, path, name))");
  }
  ~Database() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }
  bool Exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  sqlite3* db_ = nullptr;
};

// One connection per thread and registry file (a forked child opens its own). None for a registry that
// is refused: it is neither read nor written, and every call fails as without a registry.
sqlite3* Db() {
  struct Cached {
    std::string path;
    pid_t pid = 0;
    std::unique_ptr<Database> db;
  };
  thread_local Cached cached;
  std::string path;
  try {
    path = RegistryFile();
  } catch (const std::exception&) {
    return nullptr;
  }
  // Opens a new connection when there is none, when RegistryFile names another file, or after a
  // fork.
  if (!cached.db || cached.path != path || cached.pid != getpid()) {
    // The inherited connection is leaked on purpose and never closed in the child.
    if (cached.pid != getpid()) (void)cached.db.release();  // the parent's handle is not ours to close
    cached.db = std::make_unique<Database>(path);
    cached.path = path;
    cached.pid = getpid();
  }
  // If the open failed, this returns null and all registry calls fail.
  return cached.db->get();
}

class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // BEGIN IMMEDIATE takes the write lock up front, so a competing writer waits through the busy
    // timeout instead of failing later when a read lock would be upgraded.
    ok_ = db && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  bool Commit() {
    // done_ is set even when COMMIT fails, so the destructor does not issue a ROLLBACK afterwards.
    done_ = true;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  bool ok_ = false;
  bool done_ = false;
};

// Inserts each ancestor key and then the key itself. For "A\B", pos 1 inserts "A" and pos 3
// inserts "A\B". The root "" is inserted only when the key is empty.
bool InsertKeyChain(sqlite3* db, int hive, const std::string& key) {
  for (std::size_t pos = 0; pos <= key.size(); ++pos) {
    if (pos != key.size() && key[pos] != '\\') continue;
    Statement st(db, "INSERT OR IGNORE INTO keys(hive, path) VALUES(?, ?)");
    if (st.Bind(1, hive).Bind(2, key.substr(0, pos)).Step() != SQLITE_DONE) return false;
  }
  return true;
}

std::string Encode(const RegValue& value) {
  switch (value.type) {
    case RegType::Dword: {
      char b[4];
      // A Dword is stored as 4 little-endian bytes: 0x01020304 becomes 04 03 02 01.
      for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((value.dword >> (8 * i)) & 0xFF);
      return std::string(b, 4);
    }
    case RegType::Binary:
      return std::string(value.data.begin(), value.data.end());
    default:
      // String, ExpandString and any other type are stored from text.
      return value.text;
  }
}

// Unknown types and Dword data that is not exactly 4 bytes give nullopt, which RegQueryValue
// returns just as it does for a missing value.
std::optional<RegValue> Decode(int type, const std::string& data) {
  RegValue value;
  switch (type) {
    case static_cast<int>(RegType::String):
    case static_cast<int>(RegType::ExpandString):
      value.type = static_cast<RegType>(type);
      value.text = data;
      return value;
    case static_cast<int>(RegType::Dword):
      if (data.size() != 4) return std::nullopt;
      value.type = RegType::Dword;
      for (int i = 0; i < 4; ++i) value.dword |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
      return value;
    case static_cast<int>(RegType::Binary):
      value.type = RegType::Binary;
      value.data.assign(data.begin(), data.end());
      return value;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool RegKeyExists(Hive hive, const std::string& key) {
  const std::string k = NormalizeKey(key);
  // The root always counts as existing, whether or not it has a row.
  if (k.empty()) return true;
  Statement st(Db(), "SELECT 1 FROM keys WHERE hive = ? AND path = ?");
  return st.Bind(1, static_cast<int>(hive)).Bind(2, k).Step() == SQLITE_ROW;
}

bool RegCreateKey(Hive hive, const std::string& key) {
  Transaction tx(Db());
  // Both Db() calls return the same per-thread connection, so the inserts run inside tx.
  if (!tx.ok() || !InsertKeyChain(Db(), static_cast<int>(hive), NormalizeKey(key))) return false;
  return tx.Commit();
}

bool RegDeleteKey(Hive hive, const std::string& key) {
  const std::string k = NormalizeKey(key);
  if (k.empty()) return false;  // a hive's root stays
  sqlite3* db = Db();
  Transaction tx(db);
  if (!tx.ok()) return false;
  {
    Statement exists(db, "SELECT 1 FROM keys WHERE hive = ? AND path = ?");
    // A missing key returns false, and tx's destructor rolls back.
    if (exists.Bind(1, static_cast<int>(hive)).Bind(2, k).Step() != SQLITE_ROW) return false;
  }
  // The trailing separator keeps "App" from matching "Apple". The key's subtree goes from both
  // tables, values included.
  const std::string prefix = k + "\\";
  for (const char* sql : {"DELETE FROM keys WHERE hive = ?1 AND (path = ?2 OR substr(path, 1, ?4) = ?3 COLLATE NOCASE)",
                          "DELETE FROM vals WHERE hive = ?1 AND (path = ?2 OR substr(path, 1, ?4) = ?3 COLLATE NOCASE)"}) {
    Statement st(db, sql);
    st.Bind(1, static_cast<int>(hive)).Bind(2, k).Bind(3, prefix).Bind(4, static_cast<int>(prefix.size()));
    if (st.Step() != SQLITE_DONE) return false;
  }
  return tx.Commit();
}

std::optional<RegValue> RegQueryValue(Hive hive, const std::string& key, const std::string& name) {
  Statement st(Db(), "SELECT type, data FROM vals WHERE hive = ? AND path = ? AND name = ?");
  // Only the key is normalized. The value name is compared as given, ignoring ASCII case.
  st.Bind(1, static_cast<int>(hive)).Bind(2, NormalizeKey(key)).Bind(3, name);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return Decode(sqlite3_column_int(st.stmt, 0), st.Text(1));
}

bool RegSetValue(Hive hive, const std::string& key, const std::string& name, const RegValue& value) {
  sqlite3* db = Db();
  const std::string k = NormalizeKey(key);
  Transaction tx(db);
  if (!tx.ok() || !InsertKeyChain(db, static_cast<int>(hive), k)) return false;
  Statement st(db, "INSERT INTO vals(hive, path, name, type, data) VALUES(?, ?, ?, ?, ?)"
                   " ON CONFLICT(hive, path, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  st.Bind(1, static_cast<int>(hive)).Bind(2, k).Bind(3, name).Bind(4, static_cast<int>(value.type)).BindBlob(5, Encode(value));
  if (st.Step() != SQLITE_DONE) return false;
  return tx.Commit();
}

bool RegSetString(Hive hive, const std::string& key, const std::string& name, const std::string& value) {
  RegValue v;
  v.type = RegType::String;
  v.text = value;
  return RegSetValue(hive, key, name, v);
}

bool RegSetDword(Hive hive, const std::string& key, const std::string& name, std::uint32_t value) {
  RegValue v;
  v.type = RegType::Dword;
  v.dword = value;
  return RegSetValue(hive, key, name, v);
}

bool RegDeleteValue(Hive hive, const std::string& key, const std::string& name) {
  sqlite3* db = Db();
  Statement st(db, "DELETE FROM vals WHERE hive = ? AND path = ? AND name = ?");
  st.Bind(1, static_cast<int>(hive)).Bind(2, NormalizeKey(key)).Bind(3, name);
  // sqlite3_changes makes deleting a value that does not exist return false.
  return st.Step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

std::vector<std::string> RegEnumKeys(Hive hive, const std::string& key) {
  const std::string k = NormalizeKey(key);
  std::vector<std::string> out;
  if (k.empty()) {
    // Top-level keys are the non-root paths with no separator.
    Statement st(Db(), "SELECT path FROM keys WHERE hive = ? AND path <> '' AND instr(path, '\\') = 0 ORDER BY path");
    st.Bind(1, static_cast<int>(hive));
    while (st.Step() == SQLITE_ROW) out.push_back(st.Text(0));
    return out;
  }
  const std::string prefix = k + "\\";
  // Lists immediate children by name only. For key "A" the prefix is "A\" with length 2: "A\B"
  // yields "B", and "A\B\C" is excluded because "B\C" still contains a separator.
  Statement st(Db(),
               "SELECT substr(path, ?3 + 1) FROM keys WHERE hive = ?1 AND substr(path, 1, ?3) = ?2 COLLATE NOCASE"
               " AND length(path) > ?3 AND instr(substr(path, ?3 + 1), '\\') = 0 ORDER BY path");
  st.Bind(1, static_cast<int>(hive)).Bind(2, prefix).Bind(3, static_cast<int>(prefix.size()));
  while (st.Step() == SQLITE_ROW) out.push_back(st.Text(0));
  return out;
}

std::vector<std::string> RegEnumValues(Hive hive, const std::string& key) {
  std::vector<std::string> out;
  Statement st(Db(), "SELECT name FROM vals WHERE hive = ? AND path = ? ORDER BY name");
  st.Bind(1, static_cast<int>(hive)).Bind(2, NormalizeKey(key));
  while (st.Step() == SQLITE_ROW) out.push_back(st.Text(0));
  return out;
}

std::optional<Hive> HiveFromName(const std::string& name) {
  const std::string n = detail::FoldCase(name);
  // Accepts the short and the long hive names in any ASCII case.
  if (n == "hkcu" || n == "hkey_current_user") return Hive::CurrentUser;
  if (n == "hklm" || n == "hkey_local_machine") return Hive::LocalMachine;
  if (n == "hkcr" || n == "hkey_classes_root") return Hive::ClassesRoot;
  return std::nullopt;
}

std::string HiveName(Hive hive) {
  switch (hive) {
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  // Reached only for a Hive value outside the three named ones.
  return {};
}

}  // namespace platform
