// The Commodore file type a host file keeps in its name's ending.
#include "hostfiletype.h"

namespace HostFileType {

namespace {
struct TypedEnding {
    unsigned char type;
    const char* ending;
};
// The types kept in an ending; a PRG has none, so that every file a user puts in the folder is one.
constexpr TypedEnding typedEndings[] = {
    {DiskLayout::typeSeq, ".seq"},
    {DiskLayout::typeUsr, ".usr"},
};

// The ending of the types table the name ends with (and is more than), or null.
const TypedEnding* endingOf(const QString& hostName)
{
    for (const TypedEnding& typed : typedEndings) {
        const QLatin1String ending(typed.ending);
        if (hostName.size() > ending.size() && hostName.endsWith(ending, Qt::CaseInsensitive))
            return &typed;
    }
    return nullptr;
}
} // namespace

unsigned char typeOf(const QString& hostName)
{
    const TypedEnding* typed = endingOf(hostName);
    return typed ? typed->type : DiskLayout::typePrg;
}

QString cbmName(const QString& hostName)
{
    const TypedEnding* typed = endingOf(hostName);
    return typed ? hostName.left(hostName.size() - int(qstrlen(typed->ending))) : hostName;
}

QString ending(unsigned char type)
{
    for (const TypedEnding& typed : typedEndings) {
        if (typed.type == (type & DiskLayout::typeMask))
            return QLatin1String(typed.ending);
    }
    return QString();
}

QString hostName(const QString& cbmName, unsigned char type)
{
    return cbmName + ending(type);
}

} // namespace HostFileType
