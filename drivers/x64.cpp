// A placeholder for an X64 disk image driver: abstract, not among the request layer's drivers.
#include "x64.h"

x64::x64() = default;

x64::~x64() = default;
