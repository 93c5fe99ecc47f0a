#include "linux/posix_calls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The calls that take a variable argument list, with the one argument this program gives.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int control_file(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int control_device(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

constexpr PosixCalls real_calls = {
    .open = open_file,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .fstat = ::fstat,
    .fchmod = ::fchmod,
    .stat = ::stat,
    .access = ::access,
    .rename = ::rename,
    .unlink = ::unlink,
    .fsync = ::fsync,
    .poll = ::poll,
    .fcntl = control_file,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .ioctl = control_device,
    .socket = ::socket,
    .setsockopt = ::setsockopt,
    .getsockopt = ::getsockopt,
    .bind = ::bind,
    .listen = ::listen,
    .connect = ::connect,
    .accept4 = ::accept4,
    .getpeername = ::getpeername,
    .send = ::send,
    .recv = ::recv,
    .sendto = ::sendto,
    .recvfrom = ::recvfrom,
    .shutdown = ::shutdown,
    .gethostname = ::gethostname,
    .getaddrinfo = ::getaddrinfo,
    .freeaddrinfo = ::freeaddrinfo,
    .getnameinfo = ::getnameinfo,
};

}  // namespace

const PosixCalls posix_real_calls = real_calls;

// Filled before any code runs, so that nothing can call through an empty entry.
constinit PosixCalls posix_calls = real_calls;
