/*
 * Stands in for the display, message boxes, sleep and clock with one global record that tests read
 * back. The view functions write to it and the clock functions answer from it, each holding its
 * mutex, since station threads and the test may call at once. That mutex is not recursive, so no
 * function here calls another while holding it.
 */
#include "fakes/fake_window.h"

#include <chrono>
#include <cstring>
#include <thread>

FakeWindow fake_window;

std::string FakeWindow::text(Shown what) {
    std::lock_guard guard(lock);
    return texts[what];
}

int FakeWindow::count_text(Shown what, const std::string& text) {
    std::lock_guard guard(lock);
    int n = 0;
    for (const std::string& given : set_texts[what]) n += given == text ? 1 : 0;
    return n;
}

std::vector<ShownBox> FakeWindow::shown_boxes() {
    std::lock_guard guard(lock);
    return boxes;
}

void FakeWindow::reset() {
    std::lock_guard guard(lock);
    texts.clear();
    set_texts.clear();
    enabled.clear();
    boxes.clear();
    sleeps.clear();
    focus_requests = 0;
    now_ms = 0;
    now_extra_us = 0;
    on_sleep = nullptr;
}

void view_show(Shown what, const char* text) {
    std::lock_guard guard(fake_window.lock);
    // Replaces the text and also logs it for count_text; appends and clears change only the
    // current text.
    fake_window.texts[what] = text;
    fake_window.set_texts[what].push_back(text);
}

std::size_t view_read(Shown what, char* out, std::size_t size) {
    std::lock_guard guard(fake_window.lock);
    if (size == 0) return 0;
    const std::string& text = fake_window.texts[what];
    // Leaves room for the terminator: with size 4, "hello" is cut to "hel" and 3 is returned.
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return length;
}

void view_enable(Shown what, bool enabled) {
    std::lock_guard guard(fake_window.lock);
    fake_window.enabled[what] = enabled;
}

void view_append(Shown pane, const char* text) {
    std::lock_guard guard(fake_window.lock);
    fake_window.texts[pane] += text;
}

void view_remove_last(Shown pane) {
    std::lock_guard guard(fake_window.lock);
    std::string& text = fake_window.texts[pane];
    if (!text.empty()) text.pop_back();
}

void view_clear(Shown pane) {
    std::lock_guard guard(fake_window.lock);
    fake_window.texts[pane].clear();
}

void focus_typing_pane() {
    std::lock_guard guard(fake_window.lock);
    ++fake_window.focus_requests;
}

void message_box(const char* text, const char* caption, BoxOwner owner) {
    std::lock_guard guard(fake_window.lock);
    fake_window.boxes.push_back({text, caption, owner});
}

void sleep_ms(unsigned ms) {
    std::function<void(unsigned)> instead;
    {
        std::lock_guard guard(fake_window.lock);
        fake_window.sleeps.push_back(ms);
        // Copied so that it runs after the lock is released; a hook that reads the clock or shows
        // text would otherwise deadlock.
        instead = fake_window.on_sleep;
    }
    if (instead) {
        instead(ms);
        return;
    }
    // A 1 ms step is a poll for another thread (the writer, a player): it must give that
    // thread time. Longer sleeps are the window's own pauses and pass at once.
    if (ms <= 1) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t clock_ms() {
    std::lock_guard guard(fake_window.lock);
    return fake_window.now_ms;
}

std::uint64_t clock_us() {
    std::lock_guard guard(fake_window.lock);
    // With now_ms 5 and now_extra_us 250 this gives 5250, while clock_ms still answers 5.
    return fake_window.now_ms * 1000 + fake_window.now_extra_us;
}
