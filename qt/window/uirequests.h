// How a worker thread has an operation on the controls carried out: the operation runs on the
// UI thread and the worker waits for it and its result. Called on the UI thread itself, the
// operation simply runs. Requests of one worker run in the order it makes them, and a request
// made while the UI thread is inside a handler runs once that handler has returned.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace ui {

class UiRequests {
public:
    // `uiObject` lives on the UI thread; requests are delivered through its event queue.
    explicit UiRequests(QObject* uiObject) : ui_(uiObject) {}

    bool onUiThread() const { return QThread::currentThread() == ui_->thread(); }

    template <class F> std::invoke_result_t<F> call(F&& operation) const {
        using R = std::invoke_result_t<F>;
        if (onUiThread())
            return std::forward<F>(operation)();
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(ui_, std::forward<F>(operation),
                                      Qt::BlockingQueuedConnection);
        } else {
            std::optional<R> result;
            QMetaObject::invokeMethod(
                ui_, [&result, &operation] { result.emplace(operation()); },
                Qt::BlockingQueuedConnection);
            return std::move(*result);
        }
    }

private:
    QObject* ui_;
};

} // namespace ui
