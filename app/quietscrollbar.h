// A scroll bar that repaints only when its look changes, and whose repaints can be held.
#pragma once

#include <QRect>
#include <QScrollBar>

// A view that grows with every batch or every line changes its scroll bar's range and value each time,
// and QScrollBar repaints (with whatever lies behind it) for each change, though with hundreds of lines
// the handle stays where it was, as small as it gets.
class QuietScrollBar : public QScrollBar
{
public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Held, changes are taken but not painted; let go, the bar is painted once if its look changed.
    void setRepaintsHeld(bool held);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a change of the range or the value shows: the handle, and whether it stands at either end
    // (where a style may draw an arrow disabled).
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look& other) const
        {
            return handle == other.handle && atMinimum == other.atMinimum && atMaximum == other.atMaximum;
        }
    };
    Look look() const;

    Look m_painted;
    bool m_everPainted = false;
    bool m_held = false;
};
