#include "keyer_sim/pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace keyer_sim {

bool pty_open(KeyerPty& pty, std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("grantpt/unlockpt: ") + std::strerror(errno);
        close(master);
        return false;
    }
    const char* name = ptsname(master);
    if (!name) {
        error = "ptsname failed";
        close(master);
        return false;
    }
    std::string slave_path = name;
    // Raw mode is a property of the pty pair, kept while the master lives, so
    // setting it once here covers every later host open. A host that sets its
    // own line settings (baud rate, DTR) changes only what it asks for.
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = "open " + slave_path + ": " + std::strerror(errno);
        close(master);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B1200);
        cfsetospeed(&tio, B1200);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &tio);
    }
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pty.master = master;
    pty.slave_path = slave_path;
    return true;
}

bool pty_host_present(const KeyerPty& pty) {
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

void pty_close(KeyerPty& pty) {
    if (pty.master >= 0) close(pty.master);
    pty.master = -1;
}

}  // namespace keyer_sim
