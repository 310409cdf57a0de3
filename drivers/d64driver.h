// The D64 disk image driver: serves a 1541 disk image read-only.
#pragma once

#include "filedriverbase.h"

#include <QFile>

// Not yet able to read its medium: every mount fails, so the request layer answers 74.
class D64 : public FileDriverBase
{
public:
    explicit D64(const QString& hostPath = QString());
    ~D64() override;

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;
    QString openedFileName() const override;
    unsigned short openedFileSize() const override;
    char getc() override;
    bool isEOF() const override;
    bool close() override;
};
