// Acts on modal dialogs of window tests: runs a handler on each modal dialog of type T as soon as it is
// shown, for as long as the watch lives, and counts them.
#pragma once

#include <QApplication>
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
            if (!dialog || dialog == m_current)
                return;
            m_current = dialog;
            ++m_count;
            m_handler(dialog);
        });
        m_poll.start(10);
    }

    // How many dialogs were handled.
    int count() const { return m_count; }

    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

private:
    std::function<void(T*)> m_handler;
    QTimer m_poll;
    QPointer<T> m_current;
    int m_count = 0;
};
