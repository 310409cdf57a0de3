// The drive status as a 1541 reports it: a code and the track and sector that follow its text.
#pragma once

#include "drivers/cbmstatus.h"

struct DriveStatus {
    CBM::IOErrorMessage code = CBM::StatusOk;
    int track = 0;
    int sector = 0;
};
