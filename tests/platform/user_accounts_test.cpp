// Which groups hold the user alone: write access through such a group (the private group many systems
// give each user) is the user's own, through any other it is someone else's too. The rule is tried on
// made-up user databases for the shapes a real one may have, then on the machine's own.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/src/user_accounts.h"
#include "support/other_user.h"

namespace platform::detail {
namespace {

constexpr uid_t kMe = 1000;
constexpr gid_t kMine = 1000;

TEST(UserAccounts, AGroupIsTheUsersOwnOnlyWhenItHoldsTheUserAndNobodyElse) {
  const TAccount me{"alice", kMe, kMine};
  const TAccount other{"bob", 1001, 1001};
  const TAccount root{"root", 0, 0};
  struct TCase {
    const char* what;
    gid_t gid;
    std::vector<TAccount> accounts;
    std::vector<std::string> listed;
    bool own;
  };
  const TCase cases[] = {
      {"the user's private group", kMine, {root, me, other}, {}, true},
      {"the user's private group that lists the user too", kMine, {root, me, other}, {"alice"}, true},
      {"a group that lists the user alone", 100, {root, me, other}, {"alice"}, true},
      {"a second name of the user's id", kMine, {root, me, {"alice2", kMe, kMine}}, {}, true},
      {"the user's group listing another member", kMine, {root, me, other}, {"bob"}, false},
      {"the user's group listing root", kMine, {root, me, other}, {"root"}, false},
      {"the primary group of another account too", kMine, {root, me, {"carol", 1002, kMine}}, {}, false},
      {"a group of another account that lists the user", 1001, {root, me, other}, {"alice"}, false},
      {"a group with no member at all (setgid programs write with such groups)", 50, {root, me, other}, {}, false},
      {"a group listing a name the user database does not know", kMine, {root, me, other}, {"ghost"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto members = GroupMembers(c.gid, c.accounts, c.listed);
    EXPECT_EQ(members && HoldsOnly(*members, kMe), c.own);
  }
}

TEST(UserAccounts, OnThisMachineThePrivateGroupIsOwnAndASharedOneIsNot) {
  const auto privateGroup = qvtest::PrivateGroup();
  const auto sharedGroup = qvtest::SharedGroup();
  if (!privateGroup && !sharedGroup) GTEST_SKIP() << "the user database holds neither kind of group";
  if (privateGroup) {
    EXPECT_TRUE(IsOwnGroup(*privateGroup));
    EXPECT_TRUE(IsOwnGroup(*privateGroup)) << "asked again";
  }
  if (sharedGroup) {
    EXPECT_FALSE(IsOwnGroup(*sharedGroup));
  }
}

TEST(UserAccounts, UsersAndGroupsAreNamedByNameWhereTheyHaveOne) {
  EXPECT_EQ(UserText(geteuid()), qvtest::UserText(geteuid()));
  EXPECT_EQ(GroupText(getegid()), qvtest::GroupText(getegid()));
  // An id the databases do not know (the largest one, which no account may have).
  constexpr unsigned kUnknown = 4294967294u;
  EXPECT_EQ(UserText(kUnknown), "id 4294967294");
  EXPECT_EQ(GroupText(kUnknown), "id 4294967294");
  EXPECT_EQ(UserName(kUnknown), std::nullopt);
}

}  // namespace
}  // namespace platform::detail
