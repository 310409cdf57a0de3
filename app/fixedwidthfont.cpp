// The choice of a fixed-width font, by measuring candidates rather than trusting what they declare.
#include "fixedwidthfont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

bool measuresFixedWidth(const QFont& font)
{
    // Narrow and wide shapes of every kind a log line has; in a proportional font they differ by far more
    // than a rounding step.
    static const QString samples[] = {QStringLiteral("iiii"), QStringLiteral("WWWW"), QStringLiteral("mmmm"),
                                      QStringLiteral("...."), QStringLiteral("1111"), QStringLiteral("@@@@"),
                                      QStringLiteral("    ")};
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const QFontMetricsF normalMetrics(font);
    const QFontMetricsF boldMetrics(bold);
    const qreal width = normalMetrics.horizontalAdvance(samples[0]);
    if (width <= 0)
        return false;
    for (const QString& sample : samples) {
        for (const QFontMetricsF* metrics : {&normalMetrics, &boldMetrics}) {
            if (qAbs(metrics->horizontalAdvance(sample) - width) > 0.5)
                return false;
        }
    }
    return true;
}

QFont fixedWidthFont(qreal pointSize)
{
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (pointSize > 0)
        system.setPointSizeF(pointSize);
    if (measuresFixedWidth(system))
        return system;
    // The families a desktop usually has, the common free ones first, then the generic name, which
    // fontconfig resolves to whatever the machine prefers.
    static const QStringList families = {
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Mono"),
        QStringLiteral("Noto Sans Mono"),   QStringLiteral("Ubuntu Mono"),     QStringLiteral("Cascadia Mono"),
        QStringLiteral("Consolas"),         QStringLiteral("Menlo"),           QStringLiteral("Courier New"),
        QStringLiteral("monospace")};
    for (const QString& family : families) {
        QFont candidate = system;
        candidate.setFamily(family);
        candidate.setStyleHint(QFont::TypeWriter);
        candidate.setFixedPitch(true);
        if (measuresFixedWidth(candidate))
            return candidate;
    }
    return system;
}
