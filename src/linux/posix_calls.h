// Every system call of lonvar-remote's POSIX layers (the config file, the keyer's serial
// port, the link's sockets), made through this one table. It holds the real calls; a
// test puts its own in their place to make a call fail as the system may (a failed
// rename, EINTR, a short write, a vanished device) and restores the table after.
//
// The table sits below the front end: station code never sees it.
#pragma once

#include <cstddef>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

struct PosixCalls {
    // Files and devices
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* bytes, std::size_t size);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* info);
    int (*fchmod)(int fd, mode_t mode);
    int (*stat)(const char* path, struct stat* info);
    int (*access)(const char* path, int how);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*fsync)(int fd);
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
    int (*fcntl)(int fd, int command, int argument);
    // Serial lines
    int (*tcgetattr)(int fd, termios* line);
    int (*tcsetattr)(int fd, int when, const termios* line);
    int (*tcflush)(int fd, int queue);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    // Sockets and names
    int (*socket)(int domain, int type, int protocol);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t size);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* size);
    int (*bind)(int fd, const sockaddr* address, socklen_t size);
    int (*listen)(int fd, int backlog);
    int (*connect)(int fd, const sockaddr* address, socklen_t size);
    int (*accept4)(int fd, sockaddr* address, socklen_t* size, int flags);
    int (*getpeername)(int fd, sockaddr* address, socklen_t* size);
    ssize_t (*send)(int fd, const void* bytes, std::size_t size, int flags);
    ssize_t (*recv)(int fd, void* buffer, std::size_t size, int flags);
    ssize_t (*sendto)(int fd, const void* bytes, std::size_t size, int flags, const sockaddr* to, socklen_t to_size);
    ssize_t (*recvfrom)(int fd, void* buffer, std::size_t size, int flags, sockaddr* from, socklen_t* from_size);
    int (*shutdown)(int fd, int how);
    int (*gethostname)(char* name, std::size_t size);
    int (*getaddrinfo)(const char* name, const char* service, const addrinfo* hints, addrinfo** found);
    void (*freeaddrinfo)(addrinfo* found);
    int (*getnameinfo)(const sockaddr* address, socklen_t size, char* host, socklen_t host_size, char* service,
                       socklen_t service_size, int flags);
};

// The table the layers call through.
extern PosixCalls posix_calls;

// The real calls, as the table holds them at start.
extern const PosixCalls posix_real_calls;
