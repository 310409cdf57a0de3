// The M2I index driver: presents host files listed in a text index as one disk.
#pragma once

#include "filedriverbase.h"

#include <QFile>

// Not yet able to read its medium: every mount fails, so the request layer answers 74.
class M2I : public FileDriverBase
{
public:
    M2I();
    ~M2I() override;

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;
    QString openedFileName() const override;
    unsigned short openedFileSize() const override;
    char getc() override;
    bool isEOF() const override;
    bool close() override;
};
