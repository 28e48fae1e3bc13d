// The loosely written referrers whose user name and password once reached the service's Referer header
// and the profile, each with the referrer that must arrive instead: the tests of each road share them.
#pragma once

#include <utility>

namespace qvtest {

inline constexpr std::pair<const char*, const char*> kLooseLoginReferrers[] = {
    {"http:///alice:Secret@forum.example/page", "http:///forum.example/page"},
    {"http:/alice:Secret@forum.example/page", "http:/forum.example/page"},
    {"http:\\\\alice:Secret@forum.example\\page", "http:\\\\forum.example\\page"},
    {"http:alice:Secret@forum.example/page", "http:forum.example/page"},
    {"//alice:Secret@forum.example/page", "//forum.example/page"},
    {"http://alice:Secret\\@forum.example/page", "http://forum.example/page"},
};

}  // namespace qvtest
