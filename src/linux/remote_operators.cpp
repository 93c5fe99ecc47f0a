/*
 * Loads a list of operators from a text file and notices when that file changes. After the first
 * remote_operators_read, calls of remote_operators_look compare a stat of the file with what
 * OperatorsWatch remembers and read it again only on a difference. A read checks the file's mode,
 * takes in the text, parses it with read_key_file as the key loader, then wipes the text. A look
 * that fails leaves the caller's list as it was.
 */
#include "linux/remote_operators.h"

#include "linux/posix_calls.h"
#include "linux/secret_file_mode.h"
#include "peer/link_crypto.h"
#include "peer/link_key.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr std::size_t file_most = 256 * 1024;  // 256 lines of keys and names, with room for comments

// The cast comes first so that the product is 64-bit whatever the width of time_t: 2 s and 5 ns
// give 2000000005.
std::int64_t ns_of(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool read_key_file(const std::string& path, LinkKey* key, std::string* why) {
    bool missing = false;
    std::string error;
    if (!secret_file_mode_ok("key file", path, &missing, &error)) {
        *why = error.substr(error.find(": ") + 2);
        return false;
    }
    if (missing) {
        *why = std::strerror(ENOENT);
        return false;
    }
    switch (link_key_load(path.c_str(), key, why)) {
    case LinkKeyLoad::loaded: return true;
    // The file can vanish between the mode check and the load, so this gives the same reason as a
    // file missing above.
    case LinkKeyLoad::absent: *why = std::strerror(ENOENT); return false;
    case LinkKeyLoad::unusable: return false;
    }
    return false;
}

// The file's whole text; false with `error`.
bool read_text(const std::string& path, std::string* text, std::string* error) {
    const int fd = posix_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = "operators file " + path + ": " + std::strerror(errno);
        return false;
    }
    char block[4096];
    // All the room it may need at once: a string that grows leaves copies behind, unwiped.
    text->reserve(file_most + sizeof block);
    bool failed = false;
    // The size is tested before a read, so the text ends at most one block past the limit: 262144
    // + 4096 bytes, just what was reserved. A file of exactly 262144 bytes gets one more read,
    // which returns 0, and is accepted.
    while (text->size() <= file_most) {
        const ssize_t got = posix_calls.read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        text->append(block, static_cast<std::size_t>(got));
    }
    // Kept now because the wipe and the close may change errno.
    const int failure = errno;
    link_wipe(block, sizeof block);
    posix_calls.close(fd);
    if (failed) *error = "operators file " + path + ": " + std::strerror(failure);
    else if (text->size() > file_most) *error = "operators file " + path + ": larger than 256 KiB";
    // Success is judged by the message alone, so `error` must come in empty.
    return error->empty();
}

// The slash stays, so a name can be appended directly: "/etc/a/list" gives "/etc/a/", a bare
// "list" gives "".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void remember(OperatorsWatch& watch, const struct stat& info) {
    watch.device = info.st_dev;
    watch.inode = info.st_ino;
    watch.size = info.st_size;
    watch.mode = info.st_mode;
    // A chmod or a rename moves the status change time but not the modification time, so the later
    // of the two shows either kind of change.
    const std::int64_t m = ns_of(info.st_mtim), c = ns_of(info.st_ctim);
    watch.changed_ns = m > c ? m : c;
}

}  // namespace

bool remote_operators_read(OperatorsWatch& watch, OperatorList* list, std::string* error) {
    error->clear();
    bool missing = false;
    if (!secret_file_mode_ok("operators file", watch.path, &missing, error)) return false;
    if (missing) {
        *error = "operators file " + watch.path + ": " + std::strerror(ENOENT);
        return false;
    }
    struct stat info {};
    // Taken before the text is read: a write that lands during the read then differs from what is
    // remembered, and the next look reads again.
    if (posix_calls.stat(watch.path.c_str(), &info) == 0) remember(watch, info);
    std::string text;
    const bool read = read_text(watch.path, &text, error);
    const bool parsed = read && operator_list_parse(text, watch.path, folder_of(watch.path), read_key_file, list, error);
    link_wipe(text.data(), text.size());
    // Set on success only, so after a failure the count still belongs to the list in force.
    if (parsed) watch.in_force = list->entries.size();
    return parsed;
}

OperatorsLook remote_operators_look(OperatorsWatch& watch, OperatorList* list, std::string* error) {
    struct stat info {};
    if (posix_calls.stat(watch.path.c_str(), &info) != 0) {
        // Gone (an editor that renames its new file into place is between the two steps,
        // or someone removed it): the list in force stays, said once.
        if (watch.size == -2) return OperatorsLook::same;
        // No file has this size, so whatever appears at the path later counts as changed, even the
        // same file moved back.
        watch.size = -2;
        *error = "operators file " + watch.path + ": " + std::strerror(errno);
        return OperatorsLook::unusable;
    }
    const std::int64_t m = ns_of(info.st_mtim), c = ns_of(info.st_ctim);
    if (info.st_dev == watch.device && info.st_ino == watch.inode && info.st_size == watch.size &&
        info.st_mode == watch.mode &&
        (m > c ? m : c) == watch.changed_ns)
        return OperatorsLook::same;
    if (info.st_size == 0) {
        // Emptied: a save under way writes it again at once. To shut everyone out, the
        // file keeps a comment line and no operator.
        remember(watch, info);
        *error = "operators file " + watch.path + ": empty (a save under way?)";
        return OperatorsLook::unusable;
    }
    OperatorList read;
    // Parsed into a local list, so a bad file cannot leave `list` half replaced.
    const bool usable = remote_operators_read(watch, &read, error);
    // The read may have remembered a newer state, or none if the mode check failed. Going back to
    // the stat above makes a change in between show at the next look, and an unusable file is
    // reported once rather than at every look.
    remember(watch, info);
    if (!usable) return OperatorsLook::unusable;
    *list = std::move(read);
    return OperatorsLook::changed;
}
