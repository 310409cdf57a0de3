// P00, S00 and R00 files for tests: the 26-byte header that wraps one Commodore file on a PC, then its data.
#pragma once

#include <QByteArray>

namespace X00Maker {

// The signature and its zero, the CBM name in a field of 17 bytes (zero padded; a name of 17 characters fills
// it without a zero), the record size (0 but for relative files), then the data. Another signature makes a
// file the driver must refuse.
inline QByteArray makeX00(const QByteArray& cbmName, const QByteArray& data,
                          const QByteArray& signature = QByteArrayLiteral("C64File"))
{
    constexpr int nameField = 17;
    QByteArray file = signature;
    file.append('\0');
    file.append(cbmName.left(nameField));
    file.append(QByteArray(signature.size() + 1 + nameField - file.size(), '\0'));
    file.append('\0');
    return file + data;
}

} // namespace X00Maker
