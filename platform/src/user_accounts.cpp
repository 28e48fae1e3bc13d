#include "user_accounts.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform::detail {
namespace {

// The entries' strings go into a buffer of the caller's; one that is too small is doubled up to this
// size (a group with thousands of members lists them all in one entry).
constexpr std::size_t kFirstBuffer = 4096;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 24;

// Every account the user database lists. Complete is false when the listing broke off: then no group
// can be shown to hold nobody else.
struct TAccounts {
  bool Complete = false;
  std::vector<TAccount> All;
};

TAccounts ListAccounts() {
  TAccounts accounts;
  std::vector<char> buffer(kFirstBuffer);
  setpwent();
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestBuffer) {
      buffer.resize(buffer.size() * 2);  // the same entry comes again
      continue;
    }
    if (error == ENOENT) {
      accounts.Complete = true;  // the end of the list
      break;
    }
    if (error != 0 || !found) break;
    accounts.All.push_back({found->pw_name, found->pw_uid, found->pw_gid});
  }
  endpwent();
  return accounts;
}

// Never destroyed, as the other caches below: a component's debug output may check its file while the
// process ends, after the destructors of such objects have run.
const TAccounts& Accounts() {
  static const TAccounts& accounts = *new TAccounts(ListAccounts());
  return accounts;
}

// One reentrant look-up in the user or group database (getpwuid_r and its kin), with a buffer for the
// entry's strings that grows while it is too small. False when the database has no such entry or
// cannot be read.
template <typename TEntry, typename TLookUp>
bool LookUp(TEntry& entry, std::vector<char>& buffer, TLookUp lookUp) {
  buffer.resize(kFirstBuffer);
  for (;;) {
    TEntry* found = nullptr;
    const int error = lookUp(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found;
  }
}

bool FindUser(uid_t uid, passwd& entry, std::vector<char>& buffer) {
  return LookUp(entry, buffer,
                [uid](passwd* e, char* b, std::size_t n, passwd** f) { return getpwuid_r(uid, e, b, n, f); });
}

bool FindGroup(gid_t gid, group& entry, std::vector<char>& buffer) {
  return LookUp(entry, buffer,
                [gid](group* e, char* b, std::size_t n, group** f) { return getgrgid_r(gid, e, b, n, f); });
}

const TAccount* FindAccount(const std::vector<TAccount>& accounts, const std::string& name) {
  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const TAccount& a) { return a.Name == name; });
  return found == accounts.end() ? nullptr : &*found;
}

// The ids of every account in the group (GroupMembers). nullopt when the group or one of the names it
// lists is unknown, or the accounts could not all be read.
std::optional<std::vector<uid_t>> ReadMembers(gid_t gid) {
  if (!Accounts().Complete) return std::nullopt;
  group entry{};
  std::vector<char> buffer;
  if (!FindGroup(gid, entry, buffer)) return std::nullopt;
  std::vector<TAccount> accounts = Accounts().All;
  std::vector<std::string> listed;
  for (char** name = entry.gr_mem; name && *name; ++name) {
    listed.emplace_back(*name);
    // A directory service may list only some of its accounts.
    passwd user{};
    std::vector<char> strings;
    if (!FindAccount(accounts, listed.back()) &&
        LookUp(user, strings,
               [name](passwd* e, char* b, std::size_t n, passwd** f) { return getpwnam_r(*name, e, b, n, f); }))
      accounts.push_back({user.pw_name, user.pw_uid, user.pw_gid});
  }
  return GroupMembers(gid, accounts, listed);
}

// The members of each group asked about, read once.
std::optional<std::vector<uid_t>> Members(gid_t gid) {
  static std::mutex& lock = *new std::mutex;
  static auto& known = *new std::map<gid_t, std::optional<std::vector<uid_t>>>;
  const std::lock_guard<std::mutex> held(lock);
  const auto found = known.find(gid);
  if (found != known.end()) return found->second;
  return known.emplace(gid, ReadMembers(gid)).first->second;
}

}  // namespace

std::optional<std::vector<uid_t>> GroupMembers(gid_t gid, const std::vector<TAccount>& accounts,
                                               const std::vector<std::string>& listed) {
  std::vector<uid_t> members;
  for (const TAccount& account : accounts)
    if (account.Gid == gid) members.push_back(account.Uid);
  for (const std::string& name : listed) {
    const TAccount* account = FindAccount(accounts, name);
    if (!account) return std::nullopt;
    members.push_back(account->Uid);
  }
  return members;
}

bool HoldsOnly(const std::vector<uid_t>& members, uid_t me) {
  return !members.empty() && std::all_of(members.begin(), members.end(), [me](uid_t member) { return member == me; });
}

bool IsOwnGroup(gid_t gid) {
  const uid_t me = geteuid();
  auto members = Members(gid);
  if (!members) return false;
  // This user's own entry may be one the listing left out (a directory service that lists no accounts).
  passwd entry{};
  std::vector<char> buffer;
  if (FindUser(me, entry, buffer) && entry.pw_gid == gid) members->push_back(me);
  return HoldsOnly(*members, me);
}

std::optional<std::string> UserName(uid_t uid) {
  passwd entry{};
  std::vector<char> buffer;
  if (FindUser(uid, entry, buffer) && entry.pw_name && *entry.pw_name) return std::string(entry.pw_name);
  return std::nullopt;
}

std::string UserText(uid_t uid) { return UserName(uid).value_or("id " + std::to_string(uid)); }

std::string GroupText(gid_t gid) {
  group entry{};
  std::vector<char> buffer;
  if (FindGroup(gid, entry, buffer) && entry.gr_name && *entry.gr_name) return entry.gr_name;
  return "id " + std::to_string(gid);
}

}  // namespace platform::detail
