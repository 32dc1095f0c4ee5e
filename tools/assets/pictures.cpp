// Placeholder until the picture generators land: writes nothing.
#include "generators.h"

bool write_pictures(const std::string&, bool) { return true; }
