// The listing queue: wire records of a medium's listing, filtered by the patterns of the listing name.
#include "listingqueue.h"

#include "drivers/hostnames.h"
#include "drivers/listingline.h"
#include "hubpeers.h"
#include "protocol/wire.h"

namespace {
// The length byte also counts the two line-number bytes.
constexpr int maxListingText = 255 - Wire::lineNumberSize;

// What a type letter after '=' lets through: the three letters of the type column.
bool typeMatches(QChar letter, const QString& type)
{
    switch (letter.toUpper().unicode()) {
    case 'P':
        return type == QLatin1String("PRG");
    case 'S':
        return type == QLatin1String("SEQ");
    case 'U':
        return type == QLatin1String("USR");
    case 'R':
    case 'L':
        return type == QLatin1String("REL");
    case 'D':
        // A folder's entries and an image's deleted ones.
        return type == QLatin1String("DIR") || type == QLatin1String("DEL");
    default:
        return false;
    }
}

// Passes on the listing lines whose entry matches a selection: its name a pattern, its type the
// selection's type when it has one. The header (the first line) and lines without a name (blocks free,
// the end line of an index) always pass. Works on the lines, so every medium's listing is filtered alike.
class ListingFilter : public ISendLine
{
public:
    ListingFilter(ISendLine& out, const QVector<ListingQueue::Selection>& selections)
        : m_out(out)
        , m_selections(selections)
    {
    }
    void send(short lineNo, const QString& text) override
    {
        if (m_header || passes(text))
            m_out.send(lineNo, text);
        m_header = false;
    }

private:
    bool passes(const QString& text) const
    {
        QString name = ListingLine::nameOf(text);
        if (name.isNull())
            return true;
        // A tape's names may come padded with blanks, which are no part of the name.
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        const QString type = ListingLine::typeOf(text);
        for (const ListingQueue::Selection& selection : m_selections) {
            if (HostNames::matchesPattern(selection.pattern, name)
                && (selection.type.isNull() || typeMatches(selection.type, type)))
                return true;
        }
        return false;
    }

    ISendLine& m_out;
    const QVector<ListingQueue::Selection>& m_selections;
    bool m_header = true;
};
} // namespace

void ListingQueue::select(const QString& dollarName)
{
    // "$", "$0", "$:A*,B*", "$0:A*=P", "$=S": after the '$' and the drive, patterns separated by commas,
    // each with an optional type letter after '='.
    m_selections.clear();
    QString rest = dollarName.mid(1);
    if (rest.startsWith(QLatin1Char('0')))
        rest.remove(0, 1);
    if (rest.startsWith(QLatin1Char(':')))
        rest.remove(0, 1);
    else if (!rest.startsWith(QLatin1Char('=')))
        return;
    const QStringList pieces = rest.split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        Selection selection;
        const int equals = piece.indexOf(QLatin1Char('='));
        selection.pattern = equals < 0 ? piece : piece.left(equals);
        if (equals >= 0 && equals + 1 < piece.size())
            selection.type = piece.at(equals + 1);
        // A type alone ("$:=P") selects every name of that type.
        if (selection.pattern.isEmpty() && !selection.type.isNull())
            selection.pattern = QStringLiteral("*");
        if (!selection.pattern.isEmpty())
            m_selections << selection;
    }
}

bool ListingQueue::fillListing(FileDriverBase& medium)
{
    m_records.clear();
    if (m_selections.isEmpty())
        return medium.sendListing(*this);
    ListingFilter filter(*this, m_selections);
    return medium.sendListing(filter);
}

bool ListingQueue::fillMediaInfo(FileDriverBase& medium)
{
    m_records.clear();
    return medium.sendMediaInfo(*this);
}

void ListingQueue::send(short lineNo, const QString& text)
{
    const QByteArray wireText = CBM::toWire(text).left(maxListingText);
    const auto number = static_cast<unsigned short>(lineNo);
    QByteArray record;
    record.reserve(2 + Wire::lineNumberSize + wireText.size());
    record.append(Wire::lineResponse);
    record.append(static_cast<char>(wireText.size() + Wire::lineNumberSize));
    record.append(static_cast<char>(number & 0xFF));
    record.append(static_cast<char>(number >> 8));
    record.append(wireText);
    m_records.append(record);
    if (m_listener)
        m_listener->listingLine(lineNo, text);
}
