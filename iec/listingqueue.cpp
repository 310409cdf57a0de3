// The listing queue: wire records of a medium's listing, filtered by the patterns of the listing name.
#include "listingqueue.h"

#include "drivers/hostnames.h"
#include "hubpeers.h"
#include "protocol/wire.h"

namespace {
// The length byte also counts the two line-number bytes.
constexpr int maxListingText = 255 - Wire::lineNumberSize;

// Passes on the listing lines whose entry name matches a pattern. The name is what stands between the
// line's first two quotes; the header (the first line) and lines without a name (blocks free, the end
// line of an index) always pass. Works on the lines, so every medium's listing is filtered alike.
class ListingFilter : public ISendLine
{
public:
    ListingFilter(ISendLine& out, const QStringList& patterns)
        : m_out(out)
        , m_patterns(patterns)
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
        const int open = text.indexOf(QLatin1Char('"'));
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            return true;
        // A tape's names come padded with blanks, which are no part of the name.
        QString name = text.mid(open + 1, close - open - 1);
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        for (const QString& pattern : m_patterns) {
            if (HostNames::matchesPattern(pattern, name))
                return true;
        }
        return false;
    }

    ISendLine& m_out;
    const QStringList& m_patterns;
    bool m_header = true;
};
} // namespace

void ListingQueue::select(const QString& dollarName)
{
    // A type filter after '=' ("$:*=P") is not read: its entries all pass.
    m_patterns.clear();
    const int colon = dollarName.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const QStringList pieces = dollarName.mid(colon + 1).split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        const QString pattern = piece.section(QLatin1Char('='), 0, 0);
        if (!pattern.isEmpty())
            m_patterns << pattern;
    }
}

bool ListingQueue::fillListing(FileDriverBase& medium)
{
    m_records.clear();
    if (m_patterns.isEmpty())
        return medium.sendListing(*this);
    ListingFilter filter(*this, m_patterns);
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
