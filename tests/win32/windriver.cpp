// Reads and drives the program's window from outside, as a test would on Windows: run under
// the same Wine prefix as the program, it finds the window, lists its controls, reads list
// boxes and presses buttons through window messages.
//
//   windriver wait MS               wait until the main window is shown; prints its handle
//   windriver dump                  the window, then one line per control (see below)
//   windriver items NAME            the entries of a list box, one a line
//   windriver click NAME            press a button and wait for its handler to return
//   windriver post-click NAME       press a button without waiting (for one that opens a dialog)
//   windriver press NAME            left mouse button down on a control
//   windriver release NAME          left mouse button up on a control
//   windriver settext NAME TEXT     set a control's text
//   windriver dialog TITLE MS       wait for a top-level window of that title; dump its controls
//   windriver choose TITLE PATH     in the dialog of that title, type PATH as the name and press OK
//   windriver rect NAME             a control's rectangle on the screen
//   windriver at X Y                the control that takes the mouse at that point of the screen
//   windriver cancel TITLE          press Cancel in the dialog of that title
//   windriver ok TITLE              press OK in the dialog of that title
//   windriver focus                 the name of the control that has the keyboard ("-": none of
//                                   the window's controls)
//   windriver close                 close the main window
//   windriver fill NAME SEL ITEM... fill a list box with the items and select entry SEL (-1:
//                                   none), as test set-up
//   windriver setfocus NAME         give a control the keyboard
//   windriver accessible NAME       what a screen reader reads of a control through MSAA
//                                   (AccessibleObjectFromWindow): its name, a tab, its value
//   windriver run MS                press Start and wait up to MS until the run has ended (the
//                                   caption reads 开始转换 again and the status line reports
//                                   the end); prints the milliseconds from the press
//
// Dump lines are tab-separated:
//   window  TITLE  LEFT,TOP,WIDTH,HEIGHT (outer)  CLIENTWIDTH,CLIENTHEIGHT
//   control NAME  CLASS  PARENT  LEFT,TOP,WIDTH,HEIGHT (in the parent)  VISIBLE (itself and its
//   parents)  ENABLED  CHECKED  TEXT
// with line breaks in texts written as \n. Output is UTF-8. Exit status 1 when the window or
// the control is not found, 2 on a usage error, 3 when the window did not answer in time.
#include <windows.h>

#include <oleacc.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t mainClass[] = L"VellotanMainWindow";
constexpr UINT answerWithin = 10000; // milliseconds

void write(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), DWORD(bytes.size()), &written,
              nullptr);
}

// Waits for the answer up to answerWithin, also when the window has not looked at its messages
// for a while: on a busy machine Wine takes a window that is merely slow for a hung one.
bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, answerWithin,
                               result ? result : &ignored) != 0;
}

std::wstring textOf(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!send(hwnd, WM_GETTEXTLENGTH, 0, 0, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    send(hwnd, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()), &got);
    text.resize(got);
    return text;
}

std::wstring nameOf(HWND hwnd) {
    const auto atom =
        static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(hwnd, L"VellotanName")));
    if (atom == 0)
        return {};
    wchar_t name[256]{};
    const UINT length = GlobalGetAtomNameW(atom, name, 256);
    return std::wstring(name, length);
}

std::wstring escaped(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        if (text[i] == L'\n')
            out += L"\\n";
        else if (text[i] == L'\t')
            out += L"\\t";
        else
            out += text[i];
    }
    return out;
}

std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND mainWindow() {
    return FindWindowW(mainClass, nullptr);
}

HWND controlNamed(const std::wstring& name) {
    HWND window = mainWindow();
    if (!window)
        return nullptr;
    for (HWND hwnd : descendants(window))
        if (nameOf(hwnd) == name)
            return hwnd;
    return nullptr;
}

std::wstring rectText(int left, int top, int width, int height) {
    return std::to_wstring(left) + L"," + std::to_wstring(top) + L"," + std::to_wstring(width) +
           L"," + std::to_wstring(height);
}

void dumpControls(HWND root) {
    for (HWND hwnd : descendants(root)) {
        wchar_t className[128]{};
        GetClassNameW(hwnd, className, 128);
        HWND parent = GetParent(hwnd);
        RECT r{};
        GetWindowRect(hwnd, &r);
        POINT topLeft{r.left, r.top};
        ScreenToClient(parent, &topLeft);
        DWORD_PTR check = 0;
        send(hwnd, BM_GETCHECK, 0, 0, &check);
        std::wstring name = nameOf(hwnd);
        if (name.empty())
            name = L"#" + std::to_wstring(GetDlgCtrlID(hwnd));
        std::wstring parentName = parent == root ? L"" : nameOf(parent);
        write(L"control\t" + name + L"\t" + className + L"\t" + parentName + L"\t" +
              rectText(topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top) + L"\t" +
              (IsWindowVisible(hwnd) ? L"1" : L"0") + L"\t" +
              (IsWindowEnabled(hwnd) ? L"1" : L"0") + L"\t" + (check == BST_CHECKED ? L"1" : L"0") +
              L"\t" + escaped(textOf(hwnd)) + L"\n");
    }
}

void dumpWindow(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    RECT client{};
    GetClientRect(window, &client);
    write(L"window\t" + escaped(textOf(window)) + L"\t" +
          rectText(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top) +
          L"\t" + std::to_wstring(client.right) + L"," + std::to_wstring(client.bottom) + L"\n");
}

// A shown top-level window of that title other than the main window: a dialog of the program.
HWND waitForTopLevel(const std::wstring& title, DWORD milliseconds) {
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t className[128]{};
                GetClassNameW(hwnd, className, 128);
                if (IsWindowVisible(hwnd) && lstrcmpW(className, mainClass) != 0 &&
                    textOf(hwnd) == *s->title) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (GetTickCount64() >= end)
            return nullptr;
        Sleep(50);
    }
}

int usage() {
    write(L"usage: windriver "
          L"wait|windows|dump|items|click|post-click|press|release|settext|rect|at|dialog|choose|"
          L"cancel|"
          L"ok|close ...\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return usage();
    const std::wstring command = argv[1];

    if (command == L"wait" && argc == 3) {
        const ULONGLONG end = GetTickCount64() + std::wcstoul(argv[2], nullptr, 10);
        for (;;) {
            HWND window = mainWindow();
            if (window && IsWindowVisible(window)) {
                write(L"found\n");
                return 0;
            }
            if (GetTickCount64() >= end)
                return 1;
            Sleep(50);
        }
    }
    if (command == L"windows" && argc == 2) {
        // The visible top-level windows, for a report of what is on the screen instead.
        EnumWindows(
            [](HWND hwnd, LPARAM) -> BOOL {
                if (IsWindowVisible(hwnd)) {
                    wchar_t className[128]{};
                    GetClassNameW(hwnd, className, 128);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(hwnd, &pid);
                    write(std::wstring(className) + L"\t" + textOf(hwnd) + L"\t" +
                          std::to_wstring(pid) + L"\n");
                }
                return TRUE;
            },
            0);
        return 0;
    }
    if (command == L"dump" && argc == 2) {
        HWND window = mainWindow();
        if (!window)
            return 1;
        dumpWindow(window);
        dumpControls(window);
        return 0;
    }
    if (command == L"at" && argc == 4) {
        const POINT at{int(std::wcstol(argv[2], nullptr, 10)),
                       int(std::wcstol(argv[3], nullptr, 10))};
        HWND hwnd = WindowFromPoint(at);
        if (!hwnd)
            return 1;
        const std::wstring name = nameOf(hwnd);
        write((name.empty() ? L"#" + std::to_wstring(GetDlgCtrlID(hwnd)) : name) + L"\n");
        return 0;
    }
    if (command == L"focus" && argc == 2) {
        HWND window = mainWindow();
        if (!window)
            return 1;
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
            return 3;
        const std::wstring name = info.hwndFocus ? nameOf(info.hwndFocus) : L"";
        write((name.empty() ? L"-" : name) + L"\n");
        return 0;
    }
    if (command == L"run" && argc == 3) {
        HWND start = controlNamed(L"按钮4");
        HWND status = controlNamed(L"标签4");
        if (!start || !status)
            return 1;
        const ULONGLONG limit = std::wcstoul(argv[2], nullptr, 10);
        const ULONGLONG began = GetTickCount64();
        if (!PostMessageW(start, BM_CLICK, 0, 0))
            return 3;
        for (;;) {
            Sleep(20);
            const ULONGLONG now = GetTickCount64();
            if (textOf(start) == L"开始转换" && textOf(status).starts_with(L"已完成转换")) {
                write(std::to_wstring(now - began) + L"\t" + escaped(textOf(status)) + L"\n");
                return 0;
            }
            if (now - began > limit)
                return 3;
        }
    }
    if (command == L"close" && argc == 2) {
        HWND window = mainWindow();
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == L"dialog" && argc == 4) {
        HWND dialog = waitForTopLevel(argv[2], std::wcstoul(argv[3], nullptr, 10));
        if (!dialog)
            return 1;
        dumpWindow(dialog);
        dumpControls(dialog);
        return 0;
    }
    if (command == L"choose" && argc == 4) {
        HWND dialog = waitForTopLevel(argv[2], answerWithin);
        if (!dialog)
            return 1;
        // The name box is the dialog's first edit box, inside a combo box or on its own.
        HWND edit = nullptr;
        HWND ok = GetDlgItem(dialog, IDOK);
        for (HWND hwnd : descendants(dialog)) {
            wchar_t className[64]{};
            GetClassNameW(hwnd, className, 64);
            if (!edit && lstrcmpiW(className, L"Edit") == 0 && IsWindowVisible(hwnd))
                edit = hwnd;
        }
        if (!edit || !ok)
            return 1;
        send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        return PostMessageW(ok, BM_CLICK, 0, 0) ? 0 : 3;
    }
    if ((command == L"cancel" || command == L"ok") && argc == 3) {
        HWND dialog = waitForTopLevel(argv[2], answerWithin);
        HWND button = dialog ? GetDlgItem(dialog, command == L"ok" ? IDOK : IDCANCEL) : nullptr;
        return button && PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (argc < 3)
        return usage();
    HWND control = controlNamed(argv[2]);
    if (!control)
        return 1;
    if (command == L"items" && argc == 3) {
        DWORD_PTR count = 0;
        if (!send(control, LB_GETCOUNT, 0, 0, &count))
            return 3;
        for (DWORD_PTR i = 0; i < count; ++i) {
            DWORD_PTR length = 0;
            send(control, LB_GETTEXTLEN, i, 0, &length);
            std::wstring text(length + 1, L'\0');
            DWORD_PTR got = 0;
            send(control, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()), &got);
            text.resize(got == DWORD_PTR(LB_ERR) ? 0 : got);
            write(escaped(text) + L"\n");
        }
        return 0;
    }
    if (command == L"click" && argc == 3)
        return send(control, BM_CLICK, 0, 0) ? 0 : 3;
    if (command == L"post-click" && argc == 3)
        return PostMessageW(control, BM_CLICK, 0, 0) ? 0 : 3;
    if (command == L"press" && argc == 3)
        return send(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2)) ? 0 : 3;
    if (command == L"release" && argc == 3)
        return send(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2)) ? 0 : 3;
    if (command == L"rect" && argc == 3) {
        RECT r{};
        GetWindowRect(control, &r);
        write(rectText(r.left, r.top, r.right - r.left, r.bottom - r.top) + L"\n");
        return 0;
    }
    if (command == L"fill" && argc >= 4) {
        if (!send(control, LB_RESETCONTENT, 0, 0))
            return 3;
        for (int i = 4; i < argc; ++i)
            send(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(argv[i]));
        return send(control, LB_SETCURSEL, WPARAM(std::wcstol(argv[3], nullptr, 10)), 0) ? 0 : 3;
    }
    if (command == L"setfocus" && argc == 3) {
        // The keyboard of another program's window is set from its own input state, which
        // this one shares for the moment.
        const DWORD own = GetCurrentThreadId();
        const DWORD theirs = GetWindowThreadProcessId(control, nullptr);
        if (!AttachThreadInput(own, theirs, TRUE))
            return 3;
        SetFocus(control);
        const bool focused = GetFocus() == control;
        AttachThreadInput(own, theirs, FALSE);
        return focused ? 0 : 3;
    }
    if (command == L"accessible" && argc == 3) {
        // As a screen reader asks, from another process: the client area's object, then its
        // name and value.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IAccessible* object = nullptr;
        if (FAILED(AccessibleObjectFromWindow(control, DWORD(OBJID_CLIENT), __uuidof(IAccessible),
                                              reinterpret_cast<void**>(&object))) ||
            !object)
            return 3;
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        const auto asked = [&](auto member) {
            BSTR text = nullptr;
            std::wstring got;
            if (SUCCEEDED((object->*member)(self, &text)) && text)
                got.assign(text, SysStringLen(text));
            SysFreeString(text);
            return got;
        };
        const std::wstring name = asked(&IAccessible::get_accName);
        const std::wstring value = asked(&IAccessible::get_accValue);
        object->Release();
        write(escaped(name) + L"\t" + escaped(value) + L"\n");
        return 0;
    }
    if (command == L"settext" && argc == 4)
        return send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3])) ? 0 : 3;
    return usage();
}
