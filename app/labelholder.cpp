// The holder of an often changing label: passes the label's size on to the layout only when it changes.
#include "labelholder.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>

LabelHolder::LabelHolder(QLabel* label)
    : QWidget(label->parentWidget()), m_label(label)
{
    setSizePolicy(label->sizePolicy());
    if (QWidget* parent = label->parentWidget()) {
        if (QLayout* layout = parent->layout()) {
            // The label may sit in a layout nested in the parent's.
            QLayoutItem* replaced = layout->replaceWidget(label, this, Qt::FindChildrenRecursively);
            delete replaced;
        }
    }
    label->setParent(this);
    takeLabelHints();
}

bool LabelHolder::event(QEvent* event)
{
    // A child without a layout around it posts its parent a layout request for each change of its size hint.
    if (event->type() == QEvent::LayoutRequest) {
        takeLabelHints();
        return true;
    }
    if (event->type() == QEvent::Show)
        takeLabelHints();
    return QWidget::event(event);
}

void LabelHolder::resizeEvent(QResizeEvent*)
{
    m_label->setGeometry(rect());
}

void LabelHolder::takeLabelHints()
{
    // An empty label asks for no height at all; held, it keeps the room of one line, so that emptying it and
    // filling it again moves nothing.
    const QMargins margins = m_label->contentsMargins();
    const int oneLine = m_label->fontMetrics().height() + 2 * m_label->margin() + margins.top() + margins.bottom();
    const QSize least = m_label->minimumSize().expandedTo(QSize(0, oneLine));
    const KnownHints& known = labelHints();
    const QSize hint = known.hint.expandedTo(least);
    const QSize minimumHint = known.minimumHint.expandedTo(least);
    if (hint == m_hint && minimumHint == m_minimumHint)
        return;
    m_hint = hint;
    m_minimumHint = minimumHint;
    updateGeometry();
}

const LabelHolder::KnownHints& LabelHolder::labelHints()
{
    constexpr int kept = 4;
    const QString text = m_label->text();
    const QFont font = m_label->font();
    for (const KnownHints& known : qAsConst(m_known)) {
        if (known.text == text && known.font == font && known.margin == m_label->margin() &&
            known.indent == m_label->indent() && known.wordWrap == m_label->wordWrap())
            return known;
    }
    if (m_known.size() >= kept)
        m_known.removeFirst();
    m_known.append({text, font, m_label->margin(), m_label->indent(), m_label->wordWrap(), m_label->sizeHint(),
                    m_label->minimumSizeHint()});
    return m_known.last();
}
