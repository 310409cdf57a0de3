// A one-line label that shows as much of its text as fits, ending in "…" where it is cut, and the whole text
// in its tooltip: a status text is never silently cut off.
#pragma once

#include <QLabel>
#include <QString>

class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The whole text; QLabel::text() is the same. Sets the tooltip to it too.
    void setFullText(const QString& text);
    // What the label shows at its present width.
    QString shownText() const;

    // As wide as a few letters at least, as wide as the whole text when there is room.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
