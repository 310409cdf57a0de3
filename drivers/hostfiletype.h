// The Commodore file type a host file keeps in its name's ending: the one mapping between the two.
#pragma once

#include "diskformat.h"

#include <QString>

// A SEQ or USR file the board writes into a host folder is kept as "NAME.seq" or "NAME.usr", so that it is
// still that type when it is listed, loaded or copied into an image again; it is known to the Commodore by
// "NAME". Every other host file is a PRG under its whole name, as it always was ("GAME", "GAME.PRG").
// Endings are compared ignoring letter case. Types are the directory entry's type values (DiskLayout::type…).
namespace HostFileType {

// The type of a host file, by its name: typeSeq for "NAME.seq", typeUsr for "NAME.usr", else typePrg.
unsigned char typeOf(const QString& hostName);
// The name the Commodore knows the file by: "NAME.seq" is "NAME"; every other name is itself.
QString cbmName(const QString& hostName);
// The host name of a file of that type: "NAME" + ".seq" or ".usr"; a PRG (or any other type) keeps its name.
QString hostName(const QString& cbmName, unsigned char type);
// The ending that carries the type, with its dot; empty for a type kept without one.
QString ending(unsigned char type);

} // namespace HostFileType
