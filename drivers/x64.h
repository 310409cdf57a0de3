// A placeholder for an X64 disk image driver: abstract, not among the request layer's drivers.
#pragma once

#include "filedriverbase.h"

class x64 : public FileDriverBase
{
public:
    x64();
    ~x64() override;
};
