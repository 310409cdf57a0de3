// Holds a label whose text changes often, so the layout around it hears of a new text only when the room
// the label asks for changes: a QLabel asks its whole window to lay out anew on every text it is given.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;

class LabelHolder : public QWidget
{
public:
    // Takes the label's place in its layout, if it has one, and becomes its parent.
    explicit LabelHolder(QLabel* label);

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimumHint; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The layout only ever uses a hint grown to the minimum size, so a change below that moves nothing.
    void takeLabelHints();

    // The label's own hints for the texts it showed last: measuring a text is most of the cost of a new one,
    // and a transfer's texts come again and again.
    struct KnownHints {
        QString text;
        QFont font;
        int margin;
        int indent;
        bool wordWrap;
        QSize hint;
        QSize minimumHint;
    };
    const KnownHints& labelHints();

    QLabel* m_label;
    QSize m_hint;
    QSize m_minimumHint;
    QVector<KnownHints> m_known;
};
