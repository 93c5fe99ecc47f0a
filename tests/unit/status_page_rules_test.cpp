// The status page's rules: its JSON, what each request gets, its address, and the
// transmit log's lines.
#include "linux/rules/status_json.h"
#include "linux/rules/status_requests.h"
#include "linux/rules/status_tx_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

StatusSnapshot linked() {
    StatusSnapshot s;
    s.keyer_online = true;
    s.keyer_version = 23;
    s.key_down = true;
    s.ptt = false;
    s.link_state = "connected";
    s.peer = "192.168.1.20";
    s.operator_name = "G4XYZ";
    s.health_known = true;
    s.rtt_ms = 21.46;
    s.jitter_p50_ms = 1.2;
    s.jitter_p99_ms = 9.84;
    s.late = 4;
    s.delay_ms = 12.3;
    s.tx = {TxRecord{"2027-01-03 10:00:00", "2027-01-03 10:00:07", 7.25, "paddle", "G4XYZ", "192.168.1.20", "done"}};
    s.tx_timeout_s = 180;
    return s;
}

TEST(StatusJson, TheDocumentHasItsFixedShape) {
    struct Case {
        const char* what;
        StatusSnapshot snapshot;
        const char* json;
    };
    // Only the link state is set, so the expected text also pins the defaults: null for peer,
    // operator and the measured times, but a plain 0 for late and the timeout, and an empty array
    // for tx.
    StatusSnapshot idle;
    idle.link_state = "listening";
    const Case cases[] = {
        {"linked, measured, one transmission", linked(),
         R"({"keyer":{"online":true,"version":23,"key_down":true,"ptt":false},)"
         R"("link":{"state":"connected","peer":"192.168.1.20","operator":"G4XYZ","rtt_ms":21.5,)"
         R"("jitter_p50_ms":1.2,"jitter_p99_ms":9.8,"late":4,"delay_ms":12.3},)"
         R"("tx":[{"start":"2027-01-03 10:00:00","end":"2027-01-03 10:00:07","seconds":7.250,"cause":"paddle",)"
         R"("operator":"G4XYZ","address":"192.168.1.20","ended_by":"done"}],"tx_timeout_s":180})"},
        {"nobody linked: no peer, no operator, no figures", idle,
         R"({"keyer":{"online":false,"version":0,"key_down":false,"ptt":false},)"
         R"("link":{"state":"listening","peer":null,"operator":null,"rtt_ms":null,)"
         R"("jitter_p50_ms":null,"jitter_p99_ms":null,"late":0,"delay_ms":null},"tx":[],"tx_timeout_s":0})"},
    };
    // Compares the whole string, so key order, spacing and the number of decimals are all part of
    // the contract.
    for (const Case& c : cases) EXPECT_EQ(status_json(c.snapshot), c.json) << c.what;
}

TEST(StatusJson, NamesAndAddressesAreEscaped) {
    struct Case {
        // A std::string rather than a char pointer, so that a row can carry a NUL byte. That row
        // passes its length, 14, because construction from the literal alone would stop after
        // "nul".
        std::string text;
        const char* json;
    };
    // Escaping < is enough to keep a name from closing a script element, so > stays as it is. In
    // the last row each byte of a malformed sequence gets its own replacement character: the three
    // bytes ED A0 80, an encoded surrogate, give three.
    const Case cases[] = {
        {"plain G4XYZ", R"("plain G4XYZ")"},
        {"a \"quoted\" \\ name", R"("a \"quoted\" \\ name")"},
        {"line\r\nend\ttab", R"("line\r\nend\ttab")"},
        {std::string("nul\0bell\x07 del\x7F", 14), R"("nul\u0000bell\u0007 del\u007f")"},
        {"</script><b>", R"("\u003c/script>\u003cb>")"},
        {"Jos\xC3\xA9 \xE2\x9C\x93", "\"Jos\xC3\xA9 \xE2\x9C\x93\""},                    // UTF-8 kept
        {"bad \xFF\xC3 \xC0\xAF \xED\xA0\x80", R"("bad \ufffd\ufffd \ufffd\ufffd \ufffd\ufffd\ufffd")"},  // never passed on
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;

    StatusSnapshot s = linked();
    s.operator_name = "O\"Brien";
    // A quote in the address would end the string early and add a key "x" to the object. The
    // expected text keeps it all inside one value, which shows that status_json escapes this field
    // as well as the operator's name.
    s.tx[0].address = "10.0.0.1\",\"x\":\"";
    const std::string json = status_json(s);
    EXPECT_NE(json.find(R"("operator":"O\"Brien")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("address":"10.0.0.1\",\"x\":\"")"), std::string::npos) << json;
}

TEST(StatusJson, TheJitterHistoryGivesAgesOldestFirst) {
    JitterRing ring;
    EXPECT_EQ(jitter_history_json(ring, 5000), "[]");
    for (std::uint64_t at = 1000; at <= 1000 + 1000 * (jitter_ring_size + 1); at += 1000)
        jitter_ring_add(ring, JitterSample{at, static_cast<double>(at) / 1000.0, 2.5});
    // jitter_ring_size + 2 samples went in: the two oldest are gone.
    const std::uint64_t newest = 1000 + 1000 * (jitter_ring_size + 1);
    // The newest sample is at 302000 ms and now is 302500, so its age is 0.5 s. The samples at
    // 1000 and 2000 have been overwritten, which leaves the one at 3000 as the oldest, aged 299.5
    // s.
    const std::string json = jitter_history_json(ring, newest + 500);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(json.rfind("[[299.5,3.0,2.5],", 0), 0u) << json.substr(0, 40);
    const std::string newest_sample = ",[0.5,302.0,2.5]]";
    EXPECT_EQ(json.substr(json.size() - newest_sample.size()), newest_sample);
}

TEST(StatusRequests, PathsMethodsAndSizes) {
    struct Case {
        const char* method;
        const char* url;
        std::size_t header_bytes;
        int code;
        StatusResource resource;
    };
    // The rows also fix the order of the checks. Header size comes first, so an oversized POST to
    // an unknown path gets 431; then the path, so POST /key gets 404; the method comes last and
    // gives 405. The limit itself is still accepted, and paths and methods match by exact case.
    const Case cases[] = {
        {"GET", "/", 300, 200, StatusResource::page},
        {"HEAD", "/", 300, 200, StatusResource::page},
        {"GET", "/status.json", 0, 200, StatusResource::json},
        {"GET", "/tx-log.csv", 0, 200, StatusResource::tx_log},
        {"GET", "/events", 0, 200, StatusResource::events},
        {"GET", "/events/", 0, 404, StatusResource::none},
        {"GET", "/index.html", 0, 404, StatusResource::none},
        {"GET", "/../etc/passwd", 0, 404, StatusResource::none},
        {"GET", "/STATUS.JSON", 0, 404, StatusResource::none},
        {"GET", "", 0, 404, StatusResource::none},
        {"POST", "/", 0, 405, StatusResource::none},
        {"PUT", "/status.json", 0, 405, StatusResource::none},
        {"DELETE", "/tx-log.csv", 0, 405, StatusResource::none},
        {"get", "/", 0, 405, StatusResource::none},
        {"POST", "/key", 0, 404, StatusResource::none},
        {"GET", "/", status_header_limit, 200, StatusResource::page},
        {"GET", "/", status_header_limit + 1, 431, StatusResource::none},
        {"POST", "/nowhere", status_header_limit + 1, 431, StatusResource::none},
    };
    for (const Case& c : cases) {
        const StatusRoute route = status_route(c.method, c.url, c.header_bytes);
        EXPECT_EQ(route.code, c.code) << c.method << " " << c.url << " " << c.header_bytes;
        EXPECT_EQ(route.resource, c.resource) << c.method << " " << c.url;
    }
}

TEST(StatusRequests, TheAddressIsAnIpv4AddressAndPortOrOff) {
    struct Case {
        const char* text;
        // ok says whether the text is accepted, on whether it names an address to serve. "off" is
        // the row where they differ: valid, yet with no address text to compare.
        bool ok, on;
        const char* as_text;
    };
    const Case cases[] = {
        {"127.0.0.1:3891", true, true, "127.0.0.1:3891"},
        {"0.0.0.0:80", true, true, "0.0.0.0:80"},
        {"192.168.1.10:65535", true, true, "192.168.1.10:65535"},
        {"off", true, false, nullptr},
        {"3891", false, false, nullptr},
        {":3891", false, false, nullptr},
        {"localhost:3891", false, false, nullptr},
        {"127.0.0.1:", false, false, nullptr},
        {"127.0.0.1:0", false, false, nullptr},
        {"127.0.0.1:65536", false, false, nullptr},
        {"127.0.0.1:+80", false, false, nullptr},
        {"1.2.3.4.5:80", false, false, nullptr},
        {"OFF", false, false, nullptr},
    };
    for (const Case& c : cases) {
        StatusAddress address;
        // A marker that no rejected row contains as its port, so a parser that stored a port
        // before refusing the text would be caught.
        address.port = 1;
        EXPECT_EQ(status_address_parse(c.text, &address), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(address.port, 1u) << c.text << ": a bad value changes nothing";
            continue;
        }
        EXPECT_EQ(address.on, c.on) << c.text;
        if (c.as_text != nullptr) EXPECT_EQ(status_address_text(address), c.as_text);
    }
}

TEST(StatusTxLog, TheLastRowsOfTheLog) {
    std::string text = std::string(tx_log_header) + "\r\n";
    // The seconds field holds i + 0.5, which lets a row be recognised later. 10 + i % 50 stays
    // within 10 to 59, so the end time keeps two digits. These rows end in a bare newline while
    // the header ends in CRLF, so both endings are covered.
    for (int i = 1; i <= 60; ++i)
        text += "2027-01-03T10:00:00.000Z,2027-01-03T10:00:" + std::to_string(10 + i % 50) + ".500Z," +
                std::to_string(i) + ".500,tune,-,127.0.0.1,operator\n";
    // Three lines that must not count as rows: an empty one, one with too few fields, and one with
    // all seven fields but no number for the seconds.
    text += "\nnot,a,row\n2027-01-03T11:00:00.000Z,2027-01-03T11:00:01.000Z,x,tune,-,-,-\n";
    // A name with a comma and quotes, quoted as CSV quotes it; no line end at the end.
    text += "2027-01-03T12:00:00.000Z,2027-01-03T12:03:00.000Z,180.000,ptt,\"Smith, J \"\"Jo\"\"\",10.0.0.7,timeout";
    const std::vector<TxRecord> rows = tx_rows_from_csv(text, status_tx_rows);
    // Stops the test on a wrong count, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(rows.size(), status_tx_rows);
    // 60 numbered rows and the final one make 61 valid rows. Keeping 50 drops the first 11, so the
    // oldest left is number 12, with 12.500 seconds.
    EXPECT_DOUBLE_EQ(rows.front().seconds, 12.5) << "the oldest of the last 50";
    const TxRecord& last = rows.back();
    EXPECT_EQ(last.start, "2027-01-03T12:00:00.000Z");
    EXPECT_DOUBLE_EQ(last.seconds, 180.0);
    EXPECT_EQ(last.cause, "ptt");
    // The comma stays inside the name and each doubled quote becomes one. Splitting at that comma
    // would shift the address and the ending checked below.
    EXPECT_EQ(last.operator_name, "Smith, J \"Jo\"");
    EXPECT_EQ(last.address, "10.0.0.7");
    EXPECT_EQ(last.ended_by, "timeout");
}

}  // namespace
