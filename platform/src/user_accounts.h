// What the checks of the user's own folders and files need of the local accounts: which groups hold
// this user alone, and the names that the refusals show.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::detail {

// True when the group `gid` holds this user (the effective one) and nobody else, as the private group
// that many systems give each user does: no other account has it as its primary group, none is listed
// as its member, and this user is in it. A group with no member at all is not the user's (setgid
// programs write with such groups), nor is one that lists a name the user database does not know.
// Write access through such a group is the user's own. The accounts are read once per process: a
// directory service may be slow to list them all (one that lists none of its accounts hides those
// whose primary group it is; the names a group lists are looked up one by one).
bool IsOwnGroup(gid_t gid);

// One account of the user database.
struct TAccount {
  std::string Name;
  uid_t Uid;
  gid_t Gid;
};

// The ids of every account in the group `gid`: each of `accounts` whose primary group it is, and each
// that the group's entry lists by name (`listed`). nullopt when it lists a name `accounts` lacks.
std::optional<std::vector<uid_t>> GroupMembers(gid_t gid, const std::vector<TAccount>& accounts,
                                               const std::vector<std::string>& listed);
// True when `members` hold `me` and nobody else (IsOwnGroup's rule).
bool HoldsOnly(const std::vector<uid_t>& members, uid_t me);

// The user's name, where the user database has one.
std::optional<std::string> UserName(uid_t uid);
// The user's name ("alice"), or "id 1234" where the user database has none.
std::string UserText(uid_t uid);
// The group's name ("staff"), or "id 1234" where the group database has none.
std::string GroupText(gid_t gid);

}  // namespace platform::detail
