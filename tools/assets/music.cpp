// Placeholder until the module generator lands: writes nothing.
#include "generators.h"

bool write_music(const std::string&, bool) { return true; }
