#include "os/common/file_trust.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vistrel::os {
namespace {

// Whether the group `gid` is nobody's but this user's: named as the user, and no other
// member listed.
bool privateGroup(gid_t gid) {
    const uid_t me = ::geteuid();
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(me, &user, buffer.data(), buffer.size(), &foundUser) != 0 || !foundUser) return false;
    const std::string name = foundUser->pw_name;
    std::vector<char> groupBuffer(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) return false;
    if (name != found->gr_name) return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return true;
}

bool ownOrRoot(uid_t owner) { return owner == ::geteuid() || owner == 0; }

bool othersWrite(const struct stat& facts) {
    if (facts.st_mode & S_IWOTH) return true;
    return (facts.st_mode & S_IWGRP) && !privateGroup(facts.st_gid);
}

// The path and each folder above it, from the root down: "/", "/a", "/a/b".
std::vector<std::string> steps(const std::string& path) {
    std::vector<std::string> out{"/"};
    std::string sofar;
    std::size_t at = 1;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            sofar += '/';
            sofar.append(path, at, end - at);
            out.push_back(sofar);
        }
        at = end + 1;
    }
    return out;
}

std::optional<std::string> checkSteps(const std::string& path) {
    const auto chain = steps(path);
    struct stat previous {};
    bool hasPrevious = false;
    std::string previousPath;
    for (const std::string& step : chain) {
        struct stat facts {};
        if (::lstat(step.c_str(), &facts) != 0) break; // not there: nothing further to change
        if (!ownOrRoot(facts.st_uid)) return step + " belongs to another user";
        if (hasPrevious && othersWrite(previous)) {
            // Others may write the folder above: only a sticky one keeps them from
            // replacing an entry that is not theirs.
            if (!(previous.st_mode & S_ISVTX)) return "another user can write the folder " + previousPath;
        }
        if (S_ISLNK(facts.st_mode)) {
            hasPrevious = false; // what it leads to is checked once resolved
        } else {
            if (!S_ISDIR(facts.st_mode) && othersWrite(facts)) return "another user can write " + step;
            previous = facts;
            hasPrevious = true;
            previousPath = step;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> othersCanChange(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::string("the path is not absolute");
    if (auto why = checkSteps(path)) return why;
    // What the links lead to, down to the part that exists.
    std::string existing = path;
    for (;;) {
        if (char* real = ::realpath(existing.c_str(), nullptr)) {
            std::string resolved = real;
            std::free(real);
            return checkSteps(resolved);
        }
        const auto slash = existing.rfind('/');
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        existing.resize(slash);
    }
}

} // namespace vistrel::os
