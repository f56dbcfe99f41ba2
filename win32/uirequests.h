// How a worker thread has an operation on the controls carried out: the request travels
// through the window's message queue, the UI thread runs it between events, and the worker
// waits for it and its result. Requests are served one at a time, in the order a worker makes
// them; called on the UI thread itself, the operation simply runs.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

namespace win32 {

inline constexpr UINT uiRequestMessage = WM_APP + 1;

struct UiRequest {
    std::function<void()> work;
    std::promise<void> done;

    // Runs on the UI thread, from the window procedure.
    void run() {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }
};

class UiRequests {
public:
    UiRequests(HWND window, DWORD uiThread) : window_(window), uiThread_(uiThread) {}

    bool onUiThread() const { return GetCurrentThreadId() == uiThread_; }

    template <class F> std::invoke_result_t<F> call(F&& operation) const {
        using R = std::invoke_result_t<F>;
        if (onUiThread())
            return std::forward<F>(operation)();
        if constexpr (std::is_void_v<R>) {
            send([&operation] { operation(); });
        } else {
            std::optional<R> result;
            send([&result, &operation] { result.emplace(operation()); });
            return std::move(*result);
        }
    }

private:
    void send(std::function<void()> work) const {
        UiRequest request{std::move(work), {}};
        std::future<void> done = request.done.get_future();
        if (!PostMessageW(window_, uiRequestMessage, 0, reinterpret_cast<LPARAM>(&request))) {
            // The window is gone and the program is ending: the worker ends with the process.
            for (;;)
                Sleep(INFINITE);
        }
        done.get();
    }

    HWND window_;
    DWORD uiThread_;
};

} // namespace win32
