// The DOS command channel: self-registering command objects and the matching of command strings.
#pragma once

#include "drivers/cbmstatus.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

class Interface;

namespace CBMDos {

class Command
{
public:
    // The keywords, alternatives separated by "|", tried in this order.
    virtual QString full() const = 0;
    // ':' for commands whose keyword ends at a colon, QChar() for commands matched by prefix.
    virtual QChar delimeter() const = 0;
    virtual CBM::IOErrorMessage process(const QByteArray& params, Interface& iface) = 0;
    virtual void attachMe() {}

    static CBM::IOErrorMessage execute(const QByteArray& command, Interface& iface);
    static Command* find(const QByteArray& command, QByteArray& params);
    static bool isIllegalCBMName(const QString& name);

protected:
    Command();
    // Commands are static objects that live until exit; never deleted through the base.
    ~Command() = default;

private:
    static QList<Command*>& s_attached();
};

} // namespace CBMDos
