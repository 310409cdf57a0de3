// The quiet scroll bar: compares the handle before repainting for a change of range or value.
#include "quietscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

QuietScrollBar::QuietScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void QuietScrollBar::setRepaintsHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (!held && (!m_everPainted || !(look() == m_painted)))
        update();
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    // A change of the steps alone (or of the orientation) takes the usual way.
    const bool shownByLook = change == SliderRangeChange || change == SliderValueChange;
    if (shownByLook && (m_held || (m_everPainted && look() == m_painted)))
        return;
    QScrollBar::sliderChange(change);
}

void QuietScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = look();
    m_everPainted = true;
    QScrollBar::paintEvent(event);
}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look shown;
    shown.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    shown.atMinimum = value() <= minimum();
    shown.atMaximum = value() >= maximum();
    return shown;
}
