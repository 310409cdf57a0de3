// The DOS command channel: the registry, the matching of command strings and the shared name check.
#include "doscommands.h"

#include "interface.h"

#include <QStringList>

namespace CBMDos {

QList<Command*>& Command::s_attached()
{
    // A function-local list, so that registration works whatever the order of static construction.
    static QList<Command*> attached;
    return attached;
}

Command::Command()
{
    s_attached().append(this);
}

CBM::IOErrorMessage Command::execute(const QByteArray& command, Interface& iface)
{
    QByteArray stripped = command;
    while (!stripped.isEmpty() && (stripped.endsWith('\r') || stripped.endsWith(' ')))
        stripped.chop(1);
    QByteArray params;
    Command* found = find(stripped, params);
    if (!found)
        return CBM::StatusSyntaxUnknownCommand;
    return found->process(params, iface);
}

Command* Command::find(const QByteArray& command, QByteArray& params)
{
    const int nul = command.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? command : command.left(nul));

    for (Command* candidate : s_attached()) {
        const QStringList alternatives = candidate->full().split(QLatin1Char('|'));
        const QChar delimiter = candidate->delimeter();
        if (!delimiter.isNull()) {
            const QList<QByteArray> pieces = command.split(static_cast<char>(delimiter.toLatin1()));
            if (!alternatives.contains(QString::fromLatin1(pieces.first())))
                continue;
            params.clear();
            for (int i = 1; i < pieces.size(); ++i) {
                if (!params.isEmpty())
                    params.append(static_cast<char>(delimiter.toLatin1()));
                params.append(pieces.at(i));
            }
            return candidate;
        }
        // Only the first keyword must match in letter case; the drive is lenient with the others.
        Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
        for (const QString& alternative : alternatives) {
            if (text.startsWith(alternative, sensitivity)) {
                params = command.mid(alternative.size());
                return candidate;
            }
            sensitivity = Qt::CaseInsensitive;
        }
    }
    return nullptr;
}

bool Command::isIllegalCBMName(const QString& name)
{
    static const QString illegal = QStringLiteral("=\"*?,");
    for (const QChar c : name) {
        if (illegal.contains(c))
            return true;
    }
    return false;
}

} // namespace CBMDos
