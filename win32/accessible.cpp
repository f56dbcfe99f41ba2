/*
 * Answers a control's request for its accessible client object with a wrapper around the system's
 * standard object. The wrapper supplies a name, a status value and list entry descriptions chosen
 * by the program, and the system object answers everything else. answerAccessibleObject builds the
 * system object, wraps it in NamedAccessible and hands the wrapper out through LresultFromObject.
 * The name comes from accessibleName, which picks between the plan's table name and the control's
 * shown text. The wrapper holds the plan by reference, so the plan must outlive every reference a
 * client keeps.
 */
#include "accessible.h"

#include <oleacc.h>

#include "platform/widepath.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <utility>

namespace win32 {

namespace {

// Drops every whitespace character, so a table name and a shown caption compare alike even when
// they differ only in spacing or line breaks.
std::wstring withoutSpaces(std::wstring_view text) {
    std::wstring kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](wchar_t c) { return !std::iswspace(c); });
    return kept;
}

// A caption of several lines as one line: line breaks become single spaces.
std::wstring oneLine(std::wstring_view text) {
    std::wstring line;
    bool gap = false;
    for (const wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            gap = true;
            continue;
        }
        // A run of breaks such as \r\n adds one space, and only between kept characters:
        // "\nA\r\n\nB\n" becomes "A B", because leading breaks meet an empty line and trailing
        // ones have no character after them.
        if (gap && !line.empty())
            line += L' ';
        gap = false;
        line += c;
    }
    return line;
}

std::wstring windowText(HWND hwnd) {
    // Keeps one extra slot for the terminating null that GetWindowTextW writes.
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    // Cuts the string to the count actually copied, which can be shorter than the length read
    // first if the text changed in between.
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

bool isSelf(const VARIANT& child) {
    // Only a VT_I4 holding CHILDID_SELF asks about the control itself; any other variant names a
    // child, such as a list entry.
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's object for the control with everything but its name, and for a list's entries
// their descriptions, passed through.
class NamedAccessible final : public IAccessible {
public:
    // Takes over one reference on system, which the destructor gives back; plan is kept by
    // reference, not copied.
    NamedAccessible(HWND hwnd, IAccessible* system, const controls::ControlPlan& plan,
                    EntryDescription describe)
        : hwnd_(hwnd), system_(system), plan_(plan), describe_(std::move(describe)) {}
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // The wrapper answers only for these three interfaces, so its own IAccessible overrides
        // are the ones a client reaches.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The system object's other faces (its children's enumeration, its window).
        return system_->QueryInterface(iid, object);
    }
    // references_ starts at 1, which is the reference held by whoever created the wrapper.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        // Deletion goes through unique_ptr because the destructor is private and only
        // std::default_delete is befriended.
        if (left == 0)
            std::unique_ptr<NamedAccessible> last(this); // the last reference: gone
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return system_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return system_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* wrong) override {
        return system_->Invoke(id, iid, locale, flags, parameters, result, exception, wrong);
    }

    // IAccessible: the name, the status line's value and the entries' descriptions are the
    // program's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name)
            return E_POINTER;
        // For child entries, or once the window has been destroyed, the system's own name stands.
        if (!isSelf(child) || !IsWindow(hwnd_))
            return system_->get_accName(child, name);
        *name = SysAllocString(accessibleName(plan_, windowText(hwnd_)).c_str());
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!value)
            return E_POINTER;
        // Only controls whose plan carries the status flag report their window text as the value;
        // all others keep the system's value.
        if (!isSelf(child) || !IsWindow(hwnd_) || !(plan_.flags & controls::status))
            return system_->get_accValue(child, value);
        *value = SysAllocString(windowText(hwnd_).c_str());
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (!description)
            return E_POINTER;
        // Entry children are numbered from 1, so child 3 asks describe_ about entry index 2; when
        // describe_ yields nothing, the system's description is returned instead.
        if (describe_ && child.vt == VT_I4 && child.lVal > 0 && IsWindow(hwnd_)) {
            if (const std::optional<std::wstring> reason = describe_(hwnd_, int(child.lVal) - 1)) {
                *description = SysAllocString(reason->c_str());
                return *description ? S_OK : E_OUTOFMEMORY;
            }
        }
        return system_->get_accDescription(child, description);
    }

    // IAccessible: everything else as the system has it.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        return system_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return system_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return system_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return system_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return system_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

private:
    // Gives back the system reference taken over in the constructor; the destructor is private so
    // that only the last Release ends the object.
    ~NamedAccessible() { system_->Release(); }
    friend struct std::default_delete<NamedAccessible>;

    HWND hwnd_;
    IAccessible* system_; // one reference of its own
    const controls::ControlPlan& plan_;
    EntryDescription describe_;
    std::atomic<ULONG> references_{1};
};

} // namespace

// Lists, edits and drop targets always keep their table name, whatever text they show.
bool nameFollowsText(const controls::ControlPlan& plan) {
    return plan.kind != controls::Kind::list && plan.kind != controls::Kind::edit &&
           plan.kind != controls::Kind::dropTarget;
}

// Status controls are named by their shown text. Otherwise the table name wins when the shown
// text, spaces removed, occurs inside it: table "Open file" and shown "Open\nfile" both reduce to
// "Openfile", so "Open file" is returned. An empty shown text matches any non-empty table name.
// Shown "Cancel" against table "Open file" falls through to oneLine, giving "Cancel".
std::wstring accessibleName(const controls::ControlPlan& plan, std::wstring_view shown) {
    const std::wstring tableName = platform::wide(plan.accessibleName);
    if (!nameFollowsText(plan))
        return tableName;
    if (plan.flags & controls::status)
        return std::wstring(shown);
    if (!tableName.empty() &&
        withoutSpaces(tableName).find(withoutSpaces(shown)) != std::wstring::npos)
        return tableName;
    return oneLine(shown);
}

LRESULT answerAccessibleObject(HWND hwnd, WPARAM flags, LPARAM objectId,
                               const controls::ControlPlan& plan, EntryDescription describe) {
    // Only the client object is answered; any other object id, or a failure to build the system
    // object, returns 0.
    if (static_cast<LONG>(objectId) != OBJID_CLIENT)
        return 0;
    IAccessible* system = nullptr;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&system))) ||
        !system)
        return 0;
    auto named = std::make_unique<NamedAccessible>(hwnd, system, plan, std::move(describe));
    const LRESULT answer = LresultFromObject(__uuidof(IAccessible), flags, named.get());
    // On success LresultFromObject holds a reference of its own, so dropping the creator's
    // reference leaves the wrapper alive. On failure this Release brings the count to zero and
    // frees the wrapper along with its system reference.
    named.release()->Release(); // the answer holds what it needs
    return answer;
}

} // namespace win32
