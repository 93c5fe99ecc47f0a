/*
 * Plays the network in memory from a script that the test sets in `fake_net`. The net_ calls work
 * under its lock, and those that set up, look up or end something also leave a line in `calls`.
 * Sent stream bytes gather in `wire` and received ones come from `incoming`, by socket; datagrams
 * have queues of their own. A scripted failure is stored in last_failure, where net_last_failure
 * finds it afterwards. The small helpers take no lock themselves and rely on the caller holding
 * it.
 */
#include "fakes/fake_net.h"

#include "windows/rules/winsock_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

FakeNet fake_net;

namespace {

std::string dotted(std::uint32_t address) {
    std::uint8_t b[4];
    // Takes the bytes in memory order, the same way fake_address packs them, so the text is right
    // on either byte order. The longest address has 15 characters, which fills `text` with its
    // terminator.
    std::memcpy(b, &address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

void note(const std::string& call) { fake_net.calls.push_back(call); }

// The scripted answer of a call: net_ok, or the failure, noted as the last one.
NetError answer(const FakeNetError& scripted) {
    // A success leaves the earlier failure standing, so net_last_failure means something only
    // after a call that failed.
    if (scripted.failure.error != net_ok) fake_net.last_failure = scripted.failure;
    return scripted.failure.error;
}

}  // namespace

// Lets a script give a plain winsock code, which is translated to the failure the callers see.
FakeNetError::FakeNetError(int winsock_code) : failure(winsock_failure(winsock_code)) {}

// Sets the error alone, for scripts that need no winsock code.
FakeNetError::FakeNetError(NetError error) { failure.error = error; }

std::uint32_t fake_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

NetHost fake_host(const char* name, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    NetHost host{};
    // A name too long for the field is cut and still terminated.
    std::snprintf(host.official_name, sizeof host.official_name, "%s", name);
    host.address = fake_address(a, b, c, d);
    return host;
}

void FakeNet::reset() {
    std::lock_guard guard(lock);
    // Assigns the base part only: script and records return to their defaults, while the lock,
    // held at this moment, is left alone.
    static_cast<FakeNetState&>(*this) = FakeNetState{};
}

std::vector<std::string> FakeNet::record() {
    std::lock_guard guard(lock);
    // A copy made under the lock, so a test can look at it while other threads go on calling.
    return calls;
}

std::string FakeNet::sent(NetSocket socket) {
    std::lock_guard guard(lock);
    return wire[socket];
}

void FakeNet::arrive(NetSocket socket, const std::string& bytes) {
    std::lock_guard guard(lock);
    // Each call adds a chunk of its own, and one receive never joins two. Give at least one byte:
    // an empty chunk would be received as 0, just like a closed peer.
    incoming[socket].push_back(bytes);
}

bool FakeNet::is_open(NetSocket socket) {
    std::lock_guard guard(lock);
    return std::find(open_sockets.begin(), open_sockets.end(), socket) != open_sockets.end();
}

bool net_startup() {
    std::lock_guard guard(fake_net.lock);
    note("startup");
    // The attempt is noted either way, but only a success raises library_count, so cleanups
    // balance successful startups.
    if (fake_net.startup_error != 0) {
        fake_net.last_failure = winsock_failure(fake_net.startup_error);
        return false;
    }
    ++fake_net.library_count;
    return true;
}

void net_cleanup() {
    std::lock_guard guard(fake_net.lock);
    note("cleanup");
    --fake_net.library_count;
}

NetFailure net_last_failure() {
    std::lock_guard guard(fake_net.lock);
    return fake_net.last_failure;
}

bool net_host_name(char* out, std::size_t size) {
    std::lock_guard guard(fake_net.lock);
    // The name is written even when a failure is scripted, cut to `size` if need be.
    std::snprintf(out, size, "%s", fake_net.host_name.c_str());
    if (fake_net.host_name_result == 0) return true;
    fake_net.last_failure = winsock_failure(fake_net.host_name_result);  // the call's own result
    return false;
}

bool net_lookup_name(const char* name, NetHost* found) {
    std::lock_guard guard(fake_net.lock);
    note(std::string("lookup name ") + name);
    const auto entry = fake_net.names.find(name);
    if (entry == fake_net.names.end()) {
        // The result is dropped, as the call is there to store the failure; `found` stays
        // untouched.
        answer(fake_net.lookup_error);
        return false;
    }
    *found = entry->second;
    return true;
}

bool net_lookup_address(std::uint32_t address, NetHost* found) {
    std::lock_guard guard(fake_net.lock);
    note("lookup address " + dotted(address));
    const auto entry = fake_net.addresses.find(address);
    if (entry == fake_net.addresses.end()) {
        answer(fake_net.lookup_error);
        return false;
    }
    *found = entry->second;
    return true;
}

namespace {

// A new socket of the script (under the lock), noted as `what` and its number, or the
// scripted failure.
NetSocket new_socket(bool fails, const std::string& what, const std::string& where = "") {
    // A failed creation leaves no note and uses up no number.
    if (fails) {
        answer(fake_net.socket_error);
        return no_socket;
    }
    // Numbers go up and are not given again after a close, so a number in the record means one
    // socket until the reset.
    const NetSocket made = fake_net.next_socket++;
    fake_net.open_sockets.push_back(made);
    note(what + " " + std::to_string(made) + where);
    return made;
}

}  // namespace

NetSocket net_stream_socket() {
    std::lock_guard guard(fake_net.lock);
    return new_socket(fake_net.socket_fails, "socket");
}

NetError net_bind(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    std::lock_guard guard(fake_net.lock);
    // Noted before the answer, so a call that is scripted to fail is in the record too; listen,
    // connect and notify do the same.
    note("bind " + std::to_string(socket) + " " + dotted(address) + ":" + std::to_string(port));
    return answer(fake_net.bind_result);
}

NetError net_listen(NetSocket socket, int backlog) {
    std::lock_guard guard(fake_net.lock);
    note("listen " + std::to_string(socket) + " " + std::to_string(backlog));
    return answer(fake_net.listen_result);
}

NetError net_connect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
    std::lock_guard guard(fake_net.lock);
    note("connect " + std::to_string(socket) + " " + dotted(address) + ":" + std::to_string(port));
    return answer(fake_net.connect_result);
}

NetError net_notify(NetSocket socket, NetEvents events) {
    std::lock_guard guard(fake_net.lock);
    char mask[8];
    // At least two hex digits: a mask of 0x1 is noted as "0x01".
    std::snprintf(mask, sizeof mask, "0x%02lX", winsock_event_mask(events));
    note("notify " + std::to_string(socket) + " " + mask);
    return answer(fake_net.notify_result);
}

std::uint32_t net_peer_address(NetSocket socket) {
    std::lock_guard guard(fake_net.lock);
    const auto found = fake_net.peer_addresses.find(socket);
    // An address set for this socket wins over the common one.
    return found != fake_net.peer_addresses.end() ? found->second : fake_net.peer_address;
}

NetSocket net_accept(NetSocket listening) {
    std::lock_guard guard(fake_net.lock);
    if (fake_net.pending_accepts.empty()) {
        note("accept " + std::to_string(listening) + " failed");
        answer(fake_net.accept_error);
        return no_socket;
    }
    // The number comes from the test's queue, not from next_socket. Choose one that differs from
    // the sockets made here, as net_close removes every entry with the same number.
    const NetSocket accepted = fake_net.pending_accepts.front();
    fake_net.pending_accepts.pop_front();
    fake_net.open_sockets.push_back(accepted);
    note("accept " + std::to_string(listening) + " " + std::to_string(accepted));
    return accepted;
}

int net_send(NetSocket socket, const std::uint8_t* bytes, int count) {
    std::lock_guard guard(fake_net.lock);
    int take = count;
    // One entry is used per send. For 10 bytes and entries 4 and -1, the first send takes 4, the
    // next would block and puts nothing on the wire; with the entries used up, sends are taken
    // whole.
    if (!fake_net.send_takes.empty()) {
        take = std::min(count, fake_net.send_takes.front());
        fake_net.send_takes.pop_front();
    }
    if (take < 0) {
        answer(net_error_would_block);
        return -1;
    }
    fake_net.wire[socket].append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(take));
    return take;
}

int net_receive(NetSocket socket, std::uint8_t* bytes, int size) {
    std::lock_guard guard(fake_net.lock);
    auto& chunks = fake_net.incoming[socket];
    if (chunks.empty()) {
        // Looked at only once the chunks are gone, so bytes that arrived before the close are
        // still delivered. A closed peer also comes before a scripted error.
        if (fake_net.peer_closed[socket]) return 0;
        const auto error = fake_net.receive_error.find(socket);
        answer(error == fake_net.receive_error.end() ? FakeNetError(net_error_would_block) : error->second);
        return -1;
    }
    std::string& chunk = chunks.front();
    // A chunk of 10 bytes read with size 4 comes as 4, 4 and 2; the rest stays at the front until
    // it is used up.
    const std::size_t take = std::min(chunk.size(), static_cast<std::size_t>(size));
    std::memcpy(bytes, chunk.data(), take);
    chunk.erase(0, take);
    if (chunk.empty()) chunks.pop_front();
    return static_cast<int>(take);
}

void net_shut_down(NetSocket socket) {
    std::lock_guard guard(fake_net.lock);
    // Only noted: the socket stays open, and bytes can still be received, until net_close.
    note("shutdown " + std::to_string(socket));
}

void net_close(NetSocket socket) {
    std::lock_guard guard(fake_net.lock);
    note("close " + std::to_string(socket));
    auto& open = fake_net.open_sockets;
    // Closing a number that is not open changes nothing but the record.
    open.erase(std::remove(open.begin(), open.end(), socket), open.end());
}

void net_yield() { std::this_thread::yield(); }

void FakeNet::arrive_datagram(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::string& bytes) {
    std::lock_guard guard(lock);
    datagrams_in[socket].push_back(FakeDatagram{socket, address, port, bytes});
}

std::vector<FakeDatagram> FakeNet::sent_datagrams() {
    std::lock_guard guard(lock);
    return datagrams_out;
}

NetSocket net_datagram_open(std::uint32_t address, std::uint16_t port) {
    std::lock_guard guard(fake_net.lock);
    return new_socket(fake_net.datagram_open_fails, "datagram socket", " " + dotted(address) + ":" + std::to_string(port));
}

int net_send_to(NetSocket socket, std::uint32_t address, std::uint16_t port, const std::uint8_t* bytes, int count) {
    std::lock_guard guard(fake_net.lock);
    // Taken whole each time; send_takes does not apply to datagrams.
    fake_net.datagrams_out.push_back(
        FakeDatagram{socket, address, port, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count))});
    return count;
}

int net_receive_from(NetSocket socket, std::uint8_t* bytes, int size, std::uint32_t* address, std::uint16_t* port) {
    std::lock_guard guard(fake_net.lock);
    auto& waiting = fake_net.datagrams_in[socket];
    if (waiting.empty()) {
        answer(net_error_would_block);
        return -1;
    }
    const FakeDatagram datagram = waiting.front();
    waiting.pop_front();
    // Unlike a stream chunk, the datagram is already off the queue: with 10 bytes and size 4, the
    // other 6 are lost.
    const std::size_t take = std::min(datagram.bytes.size(), static_cast<std::size_t>(size));
    std::memcpy(bytes, datagram.bytes.data(), take);
    *address = datagram.address;
    *port = datagram.port;
    return static_cast<int>(take);
}

void net_datagram_repeat_after(unsigned) {
    std::lock_guard guard(fake_net.lock);
    // Counts the requests only; the delay passed in is ignored.
    ++fake_net.repeats_asked;
}
