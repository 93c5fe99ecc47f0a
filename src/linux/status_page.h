// The status page itself: one HTML document with its style and script inline, nothing
// fetched from elsewhere. The server fills in @NONCE@ (the Content-Security-Policy's),
// @STATE@ (the status JSON) and @HISTORY@ (the jitter samples) for each request.
#pragma once

extern const char status_page_html[];
