// The native window's own operations, run under Wine: control ids, list box semantics, radio
// groups, and requests from a worker thread served on the UI thread through the message queue.
#include "nativewindow.h"
#include "uirequests.h"

#include "services.h"

#include <windows.h>

#include <oleacc.h>

#include <algorithm>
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

// Each control's id follows its number in the window's plan from 1000 on, clear of the dialog
// manager's IDOK and IDCANCEL: GetDlgItem on its parent finds it.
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
        EXPECT(GetDlgCtrlID(hwnd) == 1000 + int(row.control));
        EXPECT(GetDlgItem(parent, 1000 + int(row.control)) == hwnd);
        ++found;
    }
    EXPECT(found == 43);
}

std::wstring bstrText(BSTR text) {
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return copy;
}

// What a screen reader asks for through the system's accessibility interface.
struct Spoken {
    std::wstring name;
    std::wstring value;
};

Spoken spoken(HWND hwnd) {
    Spoken heard;
    IAccessible* object = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(
        hwnd, DWORD(OBJID_CLIENT), __uuidof(IAccessible), reinterpret_cast<void**>(&object));
    EXPECT(SUCCEEDED(found) && object);
    if (!object)
        return heard;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    EXPECT(SUCCEEDED(object->get_accName(self, &name)));
    heard.name = bstrText(name);
    BSTR value = nullptr;
    if (SUCCEEDED(object->get_accValue(self, &value)))
        heard.value = bstrText(value);
    object->Release();
    return heard;
}

std::wstring withoutSpaces(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; });
    return text;
}

// Every control whose caption is shown is called by a name that holds it; the list and the
// edit boxes by the table's names; the status line by its text, also its value; a name that
// follows a caption follows its changes, and each change is announced.
void accessibleNames(win32::NativeWindow& window) {
    for (const controls::ControlPlan& row : controls::windowPlan) {
        if (row.kind == controls::Kind::dropTarget)
            continue;
        HWND hwnd =
            row.kind == controls::Kind::window ? window.handle() : window.control(row.control);
        const std::wstring got = spoken(hwnd).name;
        const std::wstring caption = platform::wide(row.caption);
        const bool captionless =
            row.kind == controls::Kind::list || row.kind == controls::Kind::edit;
        const bool good =
            captionless ? got == platform::wide(row.accessibleName)
                        : withoutSpaces(got).find(withoutSpaces(caption)) != std::wstring::npos;
        if (!good)
            std::printf("  %s is called \"%s\"\n", row.name.data(), platform::narrow(got).c_str());
        EXPECT(good && !got.empty());
    }
    // Names of the table that hold the caption stay; the others are the caption.
    EXPECT(spoken(window.control(controls::Control::按钮1)).name == L"移除所选文件");
    EXPECT(spoken(window.control(controls::Control::分组框1)).name == L"源文件 (支持批量拖放)");
    EXPECT(spoken(window.control(controls::Control::标签3)).name == L"维洛坦工作室 欢迎使用");

    std::vector<std::pair<HWND, DWORD>> announced;
    static std::vector<std::pair<HWND, DWORD>>* heard = nullptr;
    heard = &announced;
    HWINEVENTHOOK hook = SetWinEventHook(
        EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr,
        [](HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
            if (object == OBJID_CLIENT && child == CHILDID_SELF)
                heard->emplace_back(hwnd, event);
        },
        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    EXPECT(hook != nullptr);
    const auto drain = [] {
        MSG message;
        for (int i = 0; i < 20; ++i) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(5);
        }
    };
    const auto told = [&](HWND hwnd, DWORD event) {
        return std::find(announced.begin(), announced.end(), std::pair(hwnd, event)) !=
               announced.end();
    };

    // The status line: its text, as name and value, and each change announced.
    HWND status = window.control(controls::Control::标签4);
    for (const wchar_t* text :
         {L"已完成转换!其中1个文件转换失败。", L"C:\\照片\\a.jpg：无法读取", L"未选择源文件！"}) {
        announced.clear();
        window.setText(controls::Control::标签4, text);
        drain();
        const Spoken heardNow = spoken(status);
        EXPECT(heardNow.name == text);
        EXPECT(heardNow.value == text);
        EXPECT(told(status, EVENT_OBJECT_NAMECHANGE));
    }

    // The Start button is called what it reads, during a run too.
    HWND start = window.control(controls::Control::按钮4);
    announced.clear();
    window.setText(controls::Control::按钮4, L"停止转换");
    drain();
    EXPECT(spoken(start).name == L"停止转换");
    EXPECT(told(start, EVENT_OBJECT_NAMECHANGE));
    window.setText(controls::Control::按钮4, L"开始转换");
    EXPECT(spoken(start).name == L"开始转换");
    if (hook)
        UnhookWinEvent(hook);

    const auto list = controls::Control::列表框1;
    window.clear(list);
    for (const wchar_t* path : {L"C:\\a.jpg", L"C:\\b.jpg"})
        window.append(list, path);
    window.markFailed(list, 1, L"无法读取: 文件已截断");
    IAccessible* object = nullptr;
    AccessibleObjectFromWindow(window.control(list), DWORD(OBJID_CLIENT), __uuidof(IAccessible),
                               reinterpret_cast<void**>(&object));
    EXPECT(object != nullptr);
    if (object) {
        VARIANT entry{};
        entry.vt = VT_I4;
        entry.lVal = 2; // the second entry
        BSTR description = nullptr;
        EXPECT(object->get_accDescription(entry, &description) == S_OK);
        EXPECT(bstrText(description) == L"无法读取: 文件已截断");
        entry.lVal = 1;
        description = nullptr;
        object->get_accDescription(entry, &description);
        EXPECT(bstrText(description) != L"无法读取: 文件已截断");
        object->Release();
    }
    window.clear(list);
    window.clearMarks(list);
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

// The status line as it draws itself, pixel by pixel.
std::vector<DWORD> drawing(HWND control) {
    RECT r{};
    GetClientRect(control, &r);
    HDC screen = GetDC(control);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(control, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = r.right;
    info.bmiHeader.biHeight = -r.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(size_t(r.right) * size_t(r.bottom));
    GetDIBits(dc, bitmap, 0, UINT(r.bottom), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(control, screen);
    return pixels;
}

// A path far longer than the status line still shows its file name: two paths that differ in
// the file name alone draw differently. Other texts keep wrapping over the lines.
void statusLinePaths(win32::NativeWindow& window) {
    const auto status = controls::Control::标签4;
    HWND control = window.control(status);
    const std::wstring folder = L"C:\\" + std::wstring(40, L'a') + L"\\照片 " +
                                std::wstring(120, L'b') + L"\\" + std::wstring(90, L'c');
    window.setText(status, folder + L"\\一.jpg");
    const std::vector<DWORD> first = drawing(control);
    window.setText(status, folder + L"\\二.png");
    EXPECT(window.text(status) == folder + L"\\二.png"); // the text itself stays whole
    EXPECT(drawing(control) != first);
    // A failed entry's path with its reason: the folder part gives way, the file name and the
    // start of the reason show.
    const std::wstring failed = folder + L"\\pages.tif：";
    window.setText(status, failed + L"保存一页，第2-3页未转换，源文件未删除");
    const std::vector<DWORD> reason = drawing(control);
    window.setText(status, failed + L"无法读取，源文件未删除");
    EXPECT(drawing(control) != reason);
    window.setText(status, folder + L"\\pagez.tif：保存一页，第2-3页未转换，源文件未删除");
    EXPECT(drawing(control) != reason);
    // A message of several words still wraps: its second line shows.
    const std::wstring words = L"若您有什么建议或发现了BUG,请一定告知我! 若您有什么建议或发现了BUG";
    window.setText(status, words + L"一");
    const std::vector<DWORD> wrapped = drawing(control);
    window.setText(status, words + L"二");
    EXPECT(drawing(control) != wrapped);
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
    statusLinePaths(window);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    accessibleNames(window);
    std::printf(failures ? "%d check(s) failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
