// Acting as another local user: the tests run as root and switch a forked child to "nobody", so that
// what the program makes can be shown to be out of that user's reach (and the program to refuse what
// that user made). Tests skip when they cannot switch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvtest {

// The other user's ids (those of "nobody").
inline constexpr unsigned kOtherUid = 65534;
inline constexpr unsigned kOtherGid = 65534;

// True when this process may switch a child to the other user (it runs as root).
bool CanActAsOtherUser();

// How the programs name a user in their messages: "nobody", or "id 1234" where the user database has
// no name for it.
std::string UserText(unsigned uid);
std::string GroupText(unsigned gid);

// Groups for the cases of folders and files that their group may write to, found in the user and group
// databases of the machine (tests add no group). nullopt where the machine has none: the case skips.
// A group that holds this user alone: its primary group, when no other account has it as primary group
// and none is listed as its member (the private group many systems give each user).
std::optional<unsigned> PrivateGroup();
// A group that this process may give its files to and that holds another account too: any such group
// for root (nogroup, whose member is nobody), else one of this process's own groups.
std::optional<unsigned> SharedGroup();

// Runs `action` in a forked child that has switched all its user and group ids to the other user and
// returns its exit status (128 + signal when it was killed). `action` runs between fork and exit, so it
// must make system calls only (no allocation, no locks). nullopt when the switch is not possible; the
// child is killed and the call fails the test when it does not end within `limit`.
std::optional<int> RunAsOtherUser(const std::function<int()>& action,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// Has the other user make what `plant` makes in folders below the running test's temporary root (as
// MakeTempDir gives them; `plant` as RunAsOtherUser takes it), the root opened for passing through
// meanwhile. Fails the test and returns false unless `plant` ran and returned 0.
bool PlantAsOtherUser(const std::function<int()>& plant);

// Makes the file `path` (it must not exist) with `size` bytes of `data` and gives it `mode`; 0 when done.
// System calls only, so that an action of RunAsOtherUser may use it.
int MakeFileWith(const char* path, const char* data, std::size_t size, unsigned mode);

// Lets the other user create a file in the named object's place, as if it had taken the name first:
// `make` makes the object once (its handle is held while the runtime folder is looked at, so that the
// object's file can be seen), the object is closed again, and a child of the other user creates a plain
// file of that name (mode 0600). The folders are opened to that user only meanwhile. Returns the file's
// path; empty when this process cannot act as the other user.
std::string SquatNamedObject(const std::function<std::shared_ptr<void>()>& make);

}  // namespace qvtest
