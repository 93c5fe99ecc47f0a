/*
 * Serves the status page, its JSON, the transmit log and a live event stream over HTTP with
 * libmicrohttpd. The main thread hands in finished text through status_server_publish; the
 * library's threads copy it out of `published` under its lock and never touch the station.
 * on_request routes each request and answer_for builds the response. Open /events streams sleep on
 * the condition variable until the JSON changes, the keep-alive falls due or the server stops.
 * Stopping must wake them before the daemon is shut down, because the shutdown waits for their
 * threads.
 */
#include "linux/status_server.h"

#include "linux/status_page.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds that keep a flood of requests from costing the station anything: a few
// connections (a thread each), idle ones closed, a request's memory capped.
constexpr unsigned connection_limit = 32;
// Half of connection_limit, so that open streams alone cannot use up the connections the page and
// the JSON need.
constexpr unsigned stream_limit = 16;        // /events streams open at once
// Must stay above keep_alive_every: a quiet stream sends after 5 s, well inside these 15 s.
constexpr unsigned idle_timeout_s = 15;
constexpr std::size_t connection_memory = 32768;
// A stream says something this often while nothing changes, so that neither the browser
// nor the idle timeout takes it for dead.
constexpr auto keep_alive_every = std::chrono::seconds(5);

// Both %s take the same nonce, the one page_response also writes into the page's style and script
// tags.
const char* const security_policy =
    "default-src 'none'; script-src 'nonce-%s'; style-src 'nonce-%s'; connect-src 'self'; img-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// What the main thread published, under one lock; `generation` counts the changes.
struct Published {
    std::mutex lock;
    std::condition_variable changed;
    // Valid JSON from the start, for a request that comes before the first publish.
    std::string json = "{}";
    std::string history = "[]";
    std::string tx_log_path, tx_csv;
    std::uint64_t generation = 0;
    bool stopping = false;
};
Published published;

MHD_Daemon* daemon_handle = nullptr;
std::atomic<unsigned> streams_open{0};

// One /events stream: what it has sent, and the bytes of a message not yet taken.
struct Stream {
    std::uint64_t generation = 0;
    bool first = true;
    std::string pending;
    std::size_t at = 0;
};

// Called by the library whenever the connection can take more bytes. It blocks only when the last
// message is fully sent, which is possible because each connection has its own thread. A message
// longer than `size` goes out in pieces: 2500 bytes with room for 1024 take three calls, of 1024,
// 1024 and 452. Changes published meanwhile are merged, so the next message carries just the
// newest JSON.
ssize_t stream_read(void* context, std::uint64_t, char* buffer, std::size_t size) {
    Stream& stream = *static_cast<Stream*>(context);
    if (stream.at == stream.pending.size()) {
        std::unique_lock guard(published.lock);
        // A new stream does not wait: it gets the current state at once, even while both
        // generations are still 0.
        if (!stream.first)
            published.changed.wait_for(guard, keep_alive_every,
                                       [&] { return published.stopping || published.generation != stream.generation; });
        if (published.stopping) return MHD_CONTENT_READER_END_OF_STREAM;
        stream.pending = stream.first ? "retry: 1000\n" : "";
        if (stream.first || published.generation != stream.generation)
            stream.pending += "data: " + published.json + "\n\n";
        else
            stream.pending += ": still here\n\n";
        stream.first = false;
        stream.generation = published.generation;
        stream.at = 0;
    }
    const std::size_t count = std::min(size, stream.pending.size() - stream.at);
    std::memcpy(buffer, stream.pending.data() + stream.at, count);
    stream.at += count;
    return static_cast<ssize_t>(count);
}

// The library calls this when the response's last reference goes, however the connection ended. It
// gives back the slot taken in answer_for.
void stream_end(void* context) {
    delete static_cast<Stream*>(context);
    --streams_open;
}

std::string nonce() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No randomness: a nonce that changes per page still, from the clock.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes, &now, sizeof now);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Two hex digits per byte, high half first: 0x3f gives `3f`, and 16 bytes give 32 characters.
    for (const unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return out;
}

void replace_all(std::string& text, const std::string& mark, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that holds the mark itself
    // cannot loop for ever.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
}

MHD_Response* copied(const std::string& body) {
    // The library must copy: callers pass local strings that are gone before the response is sent.
    return MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
}

MHD_Response* page_response() {
    std::string page = status_page_html;
    const std::string key = nonce();
    {
        // One lock for both marks, so the state and the history come from the same publish.
        std::lock_guard guard(published.lock);
        replace_all(page, "@STATE@", published.json);
        replace_all(page, "@HISTORY@", published.history);
    }
    replace_all(page, "@NONCE@", key);
    MHD_Response* response = copied(page);
    char policy[512];
    std::snprintf(policy, sizeof policy, security_policy, key.c_str(), key.c_str());
    MHD_add_response_header(response, "Content-Security-Policy", policy);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
    return response;
}

// Sends the log file itself when it can be opened and is a regular file, else the text last
// published. The path is copied first, so that the file is opened without holding up the main
// thread's publish.
MHD_Response* tx_log_response() {
    std::string path, csv;
    {
        std::lock_guard guard(published.lock);
        path = published.tx_log_path;
        csv = published.tx_csv;
    }
    MHD_Response* response = nullptr;
    if (!path.empty()) {
        // O_NONBLOCK keeps open() from hanging on a FIFO; the fstat check then turns it away.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat file;
        // The size is fixed here: lines appended to the log later are not part of this response.
        if (fd >= 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode))
            response = MHD_create_response_from_fd(static_cast<std::uint64_t>(file.st_size), fd);  // closes fd
        else if (fd >= 0)
            close(fd);
    }
    if (response == nullptr) response = copied(csv);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/csv; charset=utf-8");
    return response;
}

MHD_Response* answer_for(StatusResource resource, unsigned* code) {
    switch (resource) {
    case StatusResource::page: return page_response();
    case StatusResource::json: {
        std::string json;
        {
            std::lock_guard guard(published.lock);
            json = published.json;
        }
        MHD_Response* response = copied(json);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
        return response;
    }
    case StatusResource::tx_log: return tx_log_response();
    case StatusResource::events: {
        // Counted before it is compared, so two threads cannot both take the last slot. The 17th
        // stream is counted, refused with 503 and uncounted again.
        if (++streams_open > stream_limit) {
            --streams_open;
            *code = MHD_HTTP_SERVICE_UNAVAILABLE;
            return copied("too many open streams\n");
        }
        MHD_Response* response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, stream_read, new Stream, stream_end);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
        return response;
    }
    case StatusResource::none: break;
    }
    return nullptr;
}

MHD_Result count_header(void* total, MHD_ValueKind, const char* name, const char* value) {
    *static_cast<std::size_t*>(total) += std::strlen(name) + (value == nullptr ? 0 : std::strlen(value)) + 4;
    return MHD_YES;
}

const char* error_text(unsigned code) {
    switch (code) {
    case 404: return "not found\n";
    case 405: return "only GET and HEAD\n";
    default: return "request header fields too large\n";
    }
}

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, std::size_t* upload_size, void** request_context) {
    // The first call comes with the headers; an upload's bytes (ignored) follow.
    static int headers_seen;
    if (*request_context == nullptr) {
        *request_context = &headers_seen;
        std::size_t header_bytes = 0;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header, &header_bytes);
        const StatusRoute route = status_route(method, url, header_bytes);
        if (route.code == 200) return MHD_YES;  // answered on the next call
        MHD_Response* response = copied(error_text(route.code));
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
        if (route.code == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (route.code == 431) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(route.code), response);
        MHD_destroy_response(response);
        return queued;
    }
    // Setting the size to 0 tells the library the bytes were consumed. The response waits for the
    // call that brings none.
    if (*upload_size != 0) {
        *upload_size = 0;
        return MHD_YES;
    }
    unsigned code = MHD_HTTP_OK;
    // The first call has already checked the header size, so 0 is passed; method and URL are the
    // same and give the same resource.
    MHD_Response* response = answer_for(status_route(method, url, 0).resource, &code);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    const MHD_Result queued = MHD_queue_response(connection, code, response);
    // Drops only this function's reference. A queued response lives on until it is sent, and a
    // stream until its connection ends.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

// Opens the listening socket and starts the daemon on it. `address.on` is not looked at here, so
// the caller must decide whether to start at all.
bool status_server_start(const StatusAddress& address, bool* in_use, std::string* why) {
    *in_use = false;
    // The socket is ours, so that a busy port is told apart from other failures.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // Lets a restart bind again while connections of the previous run are still in TIME_WAIT.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = address.address;
    where.sin_port = htons(static_cast<std::uint16_t>(address.port));
    // The address is already in network order; only the port needed htons. errno is read before
    // close(), which could change it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 16) != 0) {
        *in_use = errno == EADDRINUSE;
        *why = std::strerror(errno);
        close(fd);
        return false;
    }
    {
        std::lock_guard guard(published.lock);
        // Without this, streams opened after a stop and a new start would end at once.
        published.stopping = false;
    }
    daemon_handle = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr,
        on_request, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT, connection_limit,
        MHD_OPTION_CONNECTION_TIMEOUT, idle_timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory,
        MHD_OPTION_END);
    if (daemon_handle == nullptr) {
        *why = "the HTTP server did not start";
        close(fd);
        return false;
    }
    return true;
}

void status_server_publish(const std::string& json, const std::string& history_json, const std::string& tx_log_path,
                           const std::string& tx_csv) {
    {
        std::lock_guard guard(published.lock);
        published.history = history_json;
        published.tx_log_path = tx_log_path;
        published.tx_csv = tx_csv;
        // History and log text are stored either way, but only a changed JSON raises the
        // generation and wakes the streams.
        if (json == published.json) return;
        published.json = json;
        ++published.generation;
    }
    published.changed.notify_all();
}

void status_server_stop() {
    if (daemon_handle == nullptr) return;
    {
        std::lock_guard guard(published.lock);
        published.stopping = true;
    }
    // Wakes waiting streams now; otherwise the stop could wait up to 5 s for their next
    // keep-alive.
    published.changed.notify_all();
    MHD_stop_daemon(daemon_handle);
    daemon_handle = nullptr;
}
