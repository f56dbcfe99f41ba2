// The native window's own operations, run under Wine: control ids, list box semantics, radio
// groups, and requests from a worker thread served on the UI thread through the message queue.
#include "nativewindow.h"
#include "uirequests.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void expect(bool condition, const char* what, int line) {
    if (!condition) {
        std::printf("FAILED line %d: %s\n", line, what);
        ++failures;
    }
}
#define EXPECT(condition) expect((condition), #condition, __LINE__)

void pumpUntil(const std::atomic<bool>& done) {
    MSG message;
    while (!done) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
}

void listOperations(win32::NativeWindow& window, const int& selectionEvents) {
    const auto list = controls::Control::列表框1;
    EXPECT(window.count(list) == 0);
    EXPECT(window.item(list, 0).empty());
    EXPECT(window.selection(list) == -1);
    for (const wchar_t* path : {L"C:\\a.jpg", L"D:\\照片 二.png", L"E:\\c.tif"})
        window.append(list, path);
    EXPECT(window.count(list) == 3);
    EXPECT(window.item(list, 1) == L"D:\\照片 二.png");
    EXPECT(window.item(list, -1).empty());
    EXPECT(window.item(list, 3).empty());
    window.removeAt(list, -1); // removes nothing
    EXPECT(window.count(list) == 3);
    window.removeAt(list, 1);
    EXPECT(window.count(list) == 2 && window.item(list, 1) == L"E:\\c.tif");
    window.select(list, 1);
    EXPECT(window.selection(list) == 1);
    window.select(list, -1);
    EXPECT(window.selection(list) == -1);
    EXPECT(selectionEvents == 0); // a selection set by the program raises no event
    window.clear(list);
    EXPECT(window.count(list) == 0);

    // Many entries at once, removal from a position on, and failure marks that follow their
    // entries.
    window.appendAll(list, {L"0", L"1", L"2", L"3", L"4"});
    EXPECT(window.count(list) == 5 && window.item(list, 4) == L"4");
    window.markFailed(list, 2, L"无法读取");
    window.markFailed(list, 7, L"outside"); // no such entry: nothing
    EXPECT(window.failure(list, 2) == std::optional<std::wstring>(L"无法读取"));
    EXPECT(!window.failure(list, 1) && !window.failure(list, 7));
    window.removeAt(list, 0);
    EXPECT(window.item(list, 1) == L"2" && window.failure(list, 1) == L"无法读取");
    window.removeFrom(list, 3);
    EXPECT(window.count(list) == 3 && window.item(list, 2) == L"3");
    window.removeFrom(list, 5); // beyond the end: nothing
    EXPECT(window.count(list) == 3);
    window.clearMarks(list);
    EXPECT(!window.failure(list, 1));
    window.setFrequentChanges(list, true);
    window.appendAll(list, {L"5"});
    window.setFrequentChanges(list, false);
    EXPECT(window.count(list) == 4 && window.item(list, 3) == L"5");
    window.clear(list);
}

void radioGroups(win32::NativeWindow& window, std::vector<controls::Control>& clicks) {
    EXPECT(window.checked(controls::Control::单选框11) &&
           !window.checked(controls::Control::单选框12));
    EXPECT(window.checked(controls::Control::单选框7));
    SendMessageW(window.control(controls::Control::单选框12), BM_CLICK, 0, 0);
    EXPECT(!window.checked(controls::Control::单选框11) &&
           window.checked(controls::Control::单选框12));
    EXPECT(window.checked(controls::Control::单选框7)); // the other group keeps its button
    SendMessageW(window.control(controls::Control::单选框12), BM_CLICK, 0, 0);
    EXPECT(window.checked(controls::Control::单选框12)); // a second click keeps it on
    SendMessageW(window.control(controls::Control::单选框6), BM_CLICK, 0, 0);
    EXPECT(window.checked(controls::Control::单选框6) &&
           !window.checked(controls::Control::单选框7));
    EXPECT(window.checked(controls::Control::单选框12));
    EXPECT((clicks == std::vector<controls::Control>{controls::Control::单选框12,
                                                     controls::Control::单选框12,
                                                     controls::Control::单选框6}));
}

// Each control's id is its number in the window's plan: GetDlgItem on its parent finds it.
void controlIds(win32::NativeWindow& window) {
    int found = 0;
    for (const controls::ControlPlan& row : controls::windowPlan) {
        HWND hwnd = window.control(row.control);
        if (row.kind == controls::Kind::window || row.kind == controls::Kind::dropTarget) {
            EXPECT(hwnd == nullptr);
            continue;
        }
        HWND parent =
            row.parent == controls::Control::主窗口 ? window.handle() : window.control(row.parent);
        EXPECT(GetDlgCtrlID(hwnd) == int(row.control));
        EXPECT(GetDlgItem(parent, int(row.control)) == hwnd);
        ++found;
    }
    EXPECT(found == 43);
}

void workerRequests(win32::NativeWindow& window) {
    const auto list = controls::Control::列表框1;
    const win32::UiRequests requests(window.handle(), GetCurrentThreadId());
    const DWORD uiThread = GetCurrentThreadId();
    std::atomic<bool> uiBusy{true};
    std::atomic<bool> done{false};
    bool servedAfterBusy = true;
    bool allOnUiThread = true;
    std::vector<int> counts;
    std::thread worker([&] {
        // Made while the UI thread is busy: served only once it is free again.
        requests.call([&] { servedAfterBusy = !uiBusy; });
        for (int i = 0; i < 200; ++i) {
            requests.call([&, i] {
                allOnUiThread = allOnUiThread && GetCurrentThreadId() == uiThread;
                window.append(list, std::to_wstring(i));
            });
            counts.push_back(requests.call([&] { return window.count(list); }));
        }
        done = true;
        PostMessageW(window.handle(), WM_NULL, 0, 0);
    });
    Sleep(200); // the UI thread inside a long handler
    uiBusy = false;
    pumpUntil(done);
    worker.join();
    EXPECT(servedAfterBusy);
    EXPECT(allOnUiThread);
    bool inOrder = window.count(list) == 200;
    for (int i = 0; i < 200 && inOrder; ++i)
        inOrder = window.item(list, i) == std::to_wstring(i) && counts[size_t(i)] == i + 1;
    EXPECT(inOrder);
    // On the UI thread itself a request simply runs.
    EXPECT(requests.call([&] { return window.count(list); }) == 200);
}

} // namespace

int wmain() {
    int selectionEvents = 0;
    std::vector<controls::Control> clicks;
    win32::WindowEvents events;
    events.entrySelected = [&](controls::Control) { ++selectionEvents; };
    events.clicked = [&](controls::Control control) { clicks.push_back(control); };
    win32::NativeWindow window(GetModuleHandleW(nullptr), events);
    EXPECT(window.handle() != nullptr);
    if (!window.handle())
        return 1;
    controlIds(window);
    listOperations(window, selectionEvents);
    radioGroups(window, clicks);
    workerRequests(window);
    std::printf(failures ? "%d check(s) failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
