#include "platform/rtl/leftovermark.h"

#include <sys/xattr.h>

#include <cerrno>

namespace {

// In the user namespace, which the owner of a file may set on it without privileges.
constexpr char MarkName[] = "user.qev.temporary";
constexpr char MarkValue[] = "1";

}  // namespace

bool SetLeftoverMark(int fd) { return ::fsetxattr(fd, MarkName, MarkValue, sizeof MarkValue - 1, 0) == 0; }

bool HasLeftoverMark(int fd) {
    char value[sizeof MarkValue] = {};
    const ssize_t got = ::fgetxattr(fd, MarkName, value, sizeof value);
    return got == static_cast<ssize_t>(sizeof MarkValue - 1) && value[0] == MarkValue[0];
}

bool ClearLeftoverMark(int fd) {
    return ::fremovexattr(fd, MarkName) == 0 || errno == ENODATA || errno == ENOTSUP;
}
