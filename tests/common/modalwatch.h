// Acts on modal dialogs of window tests: runs a handler on each modal dialog of type T as soon as it is
// shown, for as long as the watch lives, and counts them.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

template <typename T>
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(T*)> handler)
        : m_handler(std::move(handler))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (dialog == m_current) {
                // A handler that could not close its dialog would leave the test waiting for good: the
                // dialog is closed, so the test goes on and fails on what the handler meant to do.
                if (m_handled.elapsed() > stuckAfterMs) {
                    qWarning("ModalWatch: a handled dialog stayed open; closing it");
                    dialog->close();
                }
                return;
            }
            m_current = dialog;
            ++m_count;
            m_handled.start();
            m_handler(dialog);
        });
        m_poll.start(10);
    }

    // How many dialogs were handled.
    int count() const { return m_count; }

    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

private:
    static constexpr qint64 stuckAfterMs = 10000;

    std::function<void(T*)> m_handler;
    QTimer m_poll;
    QElapsedTimer m_handled;
    QPointer<T> m_current;
    int m_count = 0;
};
