// lonvar-driver: plays a person's keys and clicks into lonvar.exe's windows and reads
// back what they show. It runs in the same Wine prefix as the program, as one long-lived
// console process: one command line on stdin, one answer line on stdout.
//
// A command is a line of tab-separated fields: the command name, then its arguments.
// An answer is "OK" or "ERR", a tab, then the payload. Payloads that carry lists are
// records separated by tabs, and the fields of a record separated by '|'. Every text
// inside a field is escaped (\\, \t, \n, \r, \| and \xHH for other control bytes), so an
// answer is always one line. Window handles travel as hexadecimal numbers.
//
// Texts are read with the wide calls and handed on as UTF-8: the ANSI calls are not
// reliable across processes under Wine for some controls (drop-down lists).
//
// Commands:
//   find <timeout ms>             the main window (class LonvarClass), waiting for it
//   windows                       visible top-level windows of other processes:
//                                 hwnd|pid|class|caption|enabled|style|exstyle|x|y|w|h
//   controls <hwnd>               children of a window: hwnd|id|class|text|style|exstyle|
//                                 visible|enabled|x|y|w|h  (pixels in the parent's client area)
//   baseunits <face> <points>     dialog base units of a font: the pixels of 4 x 8 units
//   textwidth <face> <points> <text>  the pixels a text takes in that dialog font
//   text <hwnd>                   a window's text
//   item <hwnd> <id>              text of control id of a dialog
//   focus <hwnd>                  the control with the keyboard focus in hwnd's thread:
//                                 hwnd|id|class, and the active window
//   click <hwnd> <id> [<fx> <fy>] left click at the centre of a control, or at the point
//                                 fx, fy thousandths of its width and height from its
//                                 top left corner (the arrows of a scroll bar)
//   bmclick <hwnd> <id>           BM_CLICK posted to a button
//   rclick <hwnd> <x> <y>         right click at a client point of hwnd, delivered to the
//                                 window that a real click there reaches (hit testing)
//   type <hwnd> <text>            type characters into the focused control of hwnd's thread
//   key <hwnd> <name>             press a named key (RETURN, ESCAPE, TAB, BACK, ...) into the
//                                 focused control of hwnd's thread
//   keyto <hwnd> <name>           press a named key with the messages addressed to hwnd
//   close <hwnd>                  the close box of the title bar (SC_CLOSE)
//   checked <hwnd> <id>           check state of a check box or radio button: 0, 1 or 2
//   list <hwnd> <id>              a drop-down list: selected position (-1 none), then its
//                                 entries, tab-separated
//   alive <hwnd>                  1 if the window exists, else 0
//   hasicon <hwnd> <id>           1 if an icon control of a dialog shows an icon, else 0
//   mark <hwnd> <id> <0|1>        post BM_SETSTATE to a button: its pushed look, nothing else
//   marked <hwnd> <id>            1 if that button looks pushed, else 0
//                                 (mark, then wait for marked: every message posted to the
//                                 program's window thread before the mark has been handled)
//   ping                          answers OK pong (the first answer comes once the driver
//                                 has connected to the prefix's desktop)
//   quit                          ends the driver
//
// Everything that may open a modal dialog or a box is posted, never sent, so the driver
// never blocks on the program.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '|': out += "\\|"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x':
            if (i + 2 < s.size()) {
                out += static_cast<char>(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            break;
        default: out += c;
        }
    }
    return out;
}

std::string to_utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring from_utf8(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Text of a window of another process. WM_GETTEXT is marshalled across processes by the
// system; a time-out keeps a hung program from hanging the driver.
std::string window_text(HWND w) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return {};
    std::wstring buf(static_cast<size_t>(len) + 2, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
        return {};
    buf.resize(static_cast<size_t>(got));
    return to_utf8(buf);
}

std::string class_name(HWND w) {
    wchar_t buf[256] = {};
    GetClassNameW(w, buf, 256);
    return to_utf8(buf);
}

std::string hex(HWND w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
    return buf;
}

HWND parse_hwnd(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)));
}

struct Fail {
    std::string why;
};

HWND need_window(const std::string& s) {
    HWND w = parse_hwnd(s);
    if (!IsWindow(w)) throw Fail{"no such window " + s};
    return w;
}

HWND need_item(HWND dlg, const std::string& id_text) {
    int id = std::atoi(id_text.c_str());
    HWND c = GetDlgItem(dlg, id);
    if (!c) throw Fail{"no control " + id_text + " in window " + hex(dlg)};
    return c;
}

// Rectangle of a child in its parent's client coordinates.
RECT child_rect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// ---- listing ----------------------------------------------------------------------

struct TopList {
    DWORD self;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_top(HWND w, LPARAM p) {
    auto* list = reinterpret_cast<TopList*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != list->self && IsWindowVisible(w)) list->found.push_back(w);
    return TRUE;
}

std::string cmd_windows() {
    TopList list{GetCurrentProcessId(), {}};
    EnumWindows(collect_top, reinterpret_cast<LPARAM>(&list));
    std::string out;
    for (HWND w : list.found) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        RECT r{};
        GetWindowRect(w, &r);
        if (!out.empty()) out += '\t';
        char styles[64];
        std::snprintf(styles, sizeof styles, "%lx|%lx",
                      static_cast<unsigned long>(GetWindowLongW(w, GWL_STYLE)),
                      static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE)));
        out += hex(w) + "|" + std::to_string(pid) + "|" + escape(class_name(w)) + "|" +
               escape(window_text(w)) + "|" + (IsWindowEnabled(w) ? "1" : "0") + "|" + styles + "|" +
               std::to_string(r.left) + "|" + std::to_string(r.top) + "|" +
               std::to_string(r.right - r.left) + "|" + std::to_string(r.bottom - r.top);
    }
    return out;
}

std::string cmd_controls(HWND parent) {
    std::string out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r = child_rect(c);
        if (!out.empty()) out += '\t';
        char styles[64];
        std::snprintf(styles, sizeof styles, "%lx|%lx",
                      static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)),
                      static_cast<unsigned long>(GetWindowLongW(c, GWL_EXSTYLE)));
        out += hex(c) + "|" + std::to_string(GetDlgCtrlID(c)) + "|" + escape(class_name(c)) + "|" +
               escape(window_text(c)) + "|" + styles + "|" + (IsWindowVisible(c) ? "1" : "0") + "|" +
               (IsWindowEnabled(c) ? "1" : "0") + "|" + std::to_string(r.left) + "|" +
               std::to_string(r.top) + "|" + std::to_string(r.right - r.left) + "|" +
               std::to_string(r.bottom - r.top);
    }
    return out;
}

// Dialog base units of a font: the pixels of 4 x 8 dialog units in a dialog that uses it.
// MapDialogRect only works on the caller's own dialogs, so the driver makes a hidden
// dialog of its own with that font, as the program's templates name it.
INT_PTR CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A hidden dialog whose font is `face` at `points`, as a dialog template sets it.
HWND font_dialog(const std::string& face, const std::string& points) {
    std::vector<WORD> t(64, 0);
    auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
    d->style = DS_SETFONT | WS_POPUP;
    d->cx = 100;
    d->cy = 100;
    size_t at = sizeof(DLGTEMPLATE) / sizeof(WORD) + 3;  // no menu, default class, no title
    t[at++] = static_cast<WORD>(std::atoi(points.c_str()));
    std::wstring wface = from_utf8(face);
    t.resize(at + wface.size() + 8, 0);
    d = reinterpret_cast<DLGTEMPLATE*>(t.data());
    for (wchar_t c : wface) t[at++] = c;
    t[at] = 0;
    HWND dlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), d, nullptr, quiet_dialog, 0);
    if (!dlg) throw Fail{"cannot make a dialog with font " + face};
    return dlg;
}

std::string cmd_baseunits(const std::string& face, const std::string& points) {
    HWND dlg = font_dialog(face, points);
    RECT r{0, 0, 4, 8};
    MapDialogRect(dlg, &r);
    DestroyWindow(dlg);
    return std::to_string(r.right) + "|" + std::to_string(r.bottom);
}

// The width in pixels of `text` in the dialog font `face` at `points`.
std::string cmd_textwidth(const std::string& face, const std::string& points, const std::string& text) {
    HWND dlg = font_dialog(face, points);
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    const std::wstring wide = from_utf8(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    DestroyWindow(dlg);
    return std::to_string(size.cx);
}

GUITHREADINFO thread_info(HWND w) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    DWORD tid = GetWindowThreadProcessId(w, nullptr);
    if (!GetGUIThreadInfo(tid, &info)) throw Fail{"no thread info for " + hex(w)};
    return info;
}

std::string cmd_focus(HWND w) {
    GUITHREADINFO info = thread_info(w);
    HWND f = info.hwndFocus;
    std::string out = f ? hex(f) + "|" + std::to_string(GetDlgCtrlID(f)) + "|" + escape(class_name(f))
                        : std::string("0|0|");
    return out + "\t" + hex(info.hwndActive);
}

// ---- mouse --------------------------------------------------------------------------

void need_clickable(HWND c) {
    if (!IsWindowVisible(c)) throw Fail{"control is hidden"};
    if (!IsWindowEnabled(c)) throw Fail{"control is disabled"};
}

std::string cmd_click(HWND dlg, const std::string& id, int fx = 500, int fy = 500) {
    HWND c = need_item(dlg, id);
    need_clickable(c);
    RECT r{};
    GetClientRect(c, &r);
    LPARAM at = MAKELPARAM((r.right - r.left) * fx / 1000, (r.bottom - r.top) * fy / 1000);
    PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(c, WM_LBUTTONUP, 0, at);
    return {};
}

std::string cmd_bmclick(HWND dlg, const std::string& id) {
    HWND c = need_item(dlg, id);
    need_clickable(c);
    PostMessageW(c, BM_CLICK, 0, 0);
    return {};
}

// The window that a real mouse click at a screen point reaches: the deepest visible child
// under the point, skipping those that declare themselves transparent to the mouse (static
// texts and group boxes do), as the system's hit testing does.
HWND hit_target(HWND top, POINT screen) {
    HWND target = top;
    for (;;) {
        POINT client = screen;
        ScreenToClient(target, &client);
        HWND next = nullptr;
        for (HWND c = GetWindow(target, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c)) continue;
            RECT r = child_rect(c);
            if (!PtInRect(&r, client)) continue;
            DWORD_PTR hit = HTCLIENT;
            SendMessageTimeoutW(c, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y), SMTO_ABORTIFHUNG, 5000, &hit);
            if (static_cast<LONG_PTR>(hit) == HTTRANSPARENT) continue;
            next = c;
            break;
        }
        if (!next) return target;
        target = next;
    }
}

std::string cmd_rclick(HWND top, const std::string& xs, const std::string& ys) {
    POINT p{std::atoi(xs.c_str()), std::atoi(ys.c_str())};
    ClientToScreen(top, &p);
    HWND target = hit_target(top, p);
    POINT local = p;
    ScreenToClient(target, &local);
    LPARAM at = MAKELPARAM(local.x, local.y);
    PostMessageW(target, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(target, WM_RBUTTONUP, 0, at);
    return hex(target) + "|" + std::to_string(GetDlgCtrlID(target)) + "|" + escape(class_name(target));
}

// ---- keyboard -----------------------------------------------------------------------

struct NamedKey {
    const char* name;
    UINT vk;
};

const NamedKey named_keys[] = {
    {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"TAB", VK_TAB},     {"BACK", VK_BACK},
    {"SPACE", VK_SPACE},   {"UP", VK_UP},         {"DOWN", VK_DOWN},   {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},   {"HOME", VK_HOME},     {"END", VK_END},     {"DELETE", VK_DELETE},
    {"F1", VK_F1},
};

LPARAM key_lparam(UINT vk, bool up) {
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xff) << 16);
    if (up) lp |= (1LL << 30) | (1LL << 31);
    return lp;
}

// A key stroke as the keyboard delivers it: key down and key up. The program's message
// loop translates the key down into its character message, as for a real key.
void press(HWND target, UINT vk) {
    PostMessageW(target, WM_KEYDOWN, vk, key_lparam(vk, false));
    PostMessageW(target, WM_KEYUP, vk, key_lparam(vk, true));
}

HWND focused(HWND w) {
    HWND f = thread_info(w).hwndFocus;
    if (!f) throw Fail{"no control has the focus"};
    return f;
}

std::string cmd_key(HWND target, const std::string& name) {
    for (const auto& k : named_keys)
        if (name == k.name) {
            press(target, k.vk);
            return {};
        }
    throw Fail{"unknown key " + name};
}

// Typed text. A character that an unshifted key produces goes as that key's stroke; any
// other goes as a VK_PACKET stroke carrying the character, as on-screen keyboards and
// input methods send it. Either way the program's own message loop makes the character
// message, so the characters of one text always arrive in the order typed.
std::string cmd_type(HWND w, const std::string& text) {
    HWND target = focused(w);
    for (wchar_t ch : from_utf8(text)) {
        SHORT scan = VkKeyScanW(ch);
        if (scan != -1 && HIBYTE(scan) == 0) {
            press(target, LOBYTE(scan));
        } else {
            LPARAM lp = 1 | (static_cast<LPARAM>(ch) << 16);
            PostMessageW(target, WM_KEYDOWN, VK_PACKET, lp);
            PostMessageW(target, WM_KEYUP, VK_PACKET, lp | (1LL << 30) | (1LL << 31));
        }
    }
    return {};
}

// A drop-down list: its selected position (-1 for none), then its entries in order,
// read with the wide calls.
std::string cmd_list(HWND list) {
    DWORD_PTR count = 0, selected = 0;
    SendMessageTimeoutW(list, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    SendMessageTimeoutW(list, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selected);
    std::string out = std::to_string(static_cast<int>(static_cast<LONG_PTR>(selected)));
    for (DWORD_PTR i = 0; i < count && static_cast<LONG_PTR>(count) > 0; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(list, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 5000, &length);
        std::wstring entry(static_cast<size_t>(length) + 1, L'\0');
        SendMessageTimeoutW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()), SMTO_ABORTIFHUNG, 5000,
                            &length);
        entry.resize(wcslen(entry.c_str()));
        out += "\t" + escape(to_utf8(entry));
    }
    return out;
}

// ---- commands -----------------------------------------------------------------------

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

void need_args(const std::vector<std::string>& f, size_t n) {
    if (f.size() != n + 1) throw Fail{f[0] + " takes " + std::to_string(n) + " argument(s)"};
}

std::string run(const std::vector<std::string>& f) {
    const std::string& c = f[0];
    if (c == "ping") return "pong";
    if (c == "find") {
        need_args(f, 1);
        DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atol(f[1].c_str()));
        for (;;) {
            HWND w = FindWindowA("LonvarClass", nullptr);
            if (w && IsWindowVisible(w)) return hex(w);
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0) throw Fail{"no LonvarClass window"};
            Sleep(20);
        }
    }
    if (c == "windows") return cmd_windows();
    if (c == "controls") { need_args(f, 1); return cmd_controls(need_window(f[1])); }
    if (c == "baseunits") { need_args(f, 2); return cmd_baseunits(f[1], f[2]); }
    if (c == "textwidth") { need_args(f, 3); return cmd_textwidth(f[1], f[2], f[3]); }
    if (c == "text") { need_args(f, 1); return escape(window_text(need_window(f[1]))); }
    if (c == "item") { need_args(f, 2); return escape(window_text(need_item(need_window(f[1]), f[2]))); }
    if (c == "focus") { need_args(f, 1); return cmd_focus(need_window(f[1])); }
    if (c == "click" && f.size() > 3) {
        need_args(f, 4);
        return cmd_click(need_window(f[1]), f[2], std::atoi(f[3].c_str()), std::atoi(f[4].c_str()));
    }
    if (c == "click") { need_args(f, 2); return cmd_click(need_window(f[1]), f[2]); }
    if (c == "bmclick") { need_args(f, 2); return cmd_bmclick(need_window(f[1]), f[2]); }
    if (c == "rclick") { need_args(f, 3); return cmd_rclick(need_window(f[1]), f[2], f[3]); }
    if (c == "type") { need_args(f, 2); return cmd_type(need_window(f[1]), unescape(f[2])); }
    if (c == "key") { need_args(f, 2); HWND w = need_window(f[1]); return cmd_key(focused(w), f[2]); }
    if (c == "keyto") { need_args(f, 2); return cmd_key(need_window(f[1]), f[2]); }
    if (c == "close") {
        need_args(f, 1);
        PostMessageW(need_window(f[1]), WM_SYSCOMMAND, SC_CLOSE, 0);
        return {};
    }
    if (c == "mark") {
        need_args(f, 3);
        PostMessageW(need_item(need_window(f[1]), f[2]), BM_SETSTATE, f[3] == "1", 0);
        return {};
    }
    if (c == "marked") {
        need_args(f, 2);
        DWORD_PTR state = 0;
        SendMessageTimeoutW(need_item(need_window(f[1]), f[2]), BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        return (state & BST_PUSHED) ? "1" : "0";
    }
    if (c == "hasicon") {
        need_args(f, 2);
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(need_item(need_window(f[1]), f[2]), STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
        return icon ? "1" : "0";
    }
    if (c == "checked") {
        need_args(f, 2);
        DWORD_PTR state = 0;
        SendMessageTimeoutW(need_item(need_window(f[1]), f[2]), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        return std::to_string(state);
    }
    if (c == "list") { need_args(f, 2); return cmd_list(need_item(need_window(f[1]), f[2])); }
    if (c == "alive") { need_args(f, 1); return IsWindow(parse_hwnd(f[1])) ? "1" : "0"; }
    throw Fail{"unknown command " + c};
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The first window call of a Wine process loads the display driver, and that waits,
    // with no time limit, until the prefix's desktop process (explorer.exe /desktop,
    // started by whoever asks first) answers a message. Made here, before the first
    // answer, that wait belongs to the driver's start-up, which the harness awaits with
    // its own deadline before lonvar.exe starts. Left to the first `find`, it fell on
    // find's clock while lonvar.exe was starting, and a desktop that did not answer then
    // left the driver silent with the program's window up.
    GetDesktopWindow();
    std::string line;
    for (;;) {
        int ch = std::getchar();
        if (ch == EOF) break;
        if (ch != '\n') {
            if (ch != '\r') line += static_cast<char>(ch);
            continue;
        }
        auto fields = split_tabs(line);
        line.clear();
        if (fields[0] == "quit") break;
        std::string answer;
        try {
            answer = "OK\t" + run(fields);
        } catch (const Fail& e) {
            answer = "ERR\t" + escape(e.why);
        }
        answer += '\n';
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
