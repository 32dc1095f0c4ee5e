// The portable display conversion.
#include "display/display.h"
