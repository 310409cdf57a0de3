// The T64 tape image driver: serves the files of a tape image read-only.
#pragma once

#include "filedriverbase.h"

#include <QFile>

// Not yet able to read its medium: every mount fails, so the request layer answers 74.
class T64 : public FileDriverBase
{
public:
    explicit T64(const QString& hostPath = QString());
    ~T64() override;

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;
    QString openedFileName() const override;
    unsigned short openedFileSize() const override;
    char getc() override;
    bool isEOF() const override;
    bool close() override;
};
