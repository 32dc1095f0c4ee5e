// UTF-8 text as Windows' wide-character calls take it, and back (Windows builds only: the
// files layer's Windows side holds them).
#pragma once

#include <string>

std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);
