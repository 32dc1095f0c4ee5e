// Command-line pieces both programs share: --name=value and WIDTHxHEIGHT.
#pragma once

#include <string>

// Splits "--name=value" into arg "--name" and value; true when the argument carried a value.
// Any other argument is left as it is.
bool split_option(std::string& arg, std::string& value);

// "WIDTHxHEIGHT" in plain digits, each side from 1 to its largest; width and height are set
// only when the text is good.
bool parse_wxh(const std::string& text, int max_width, int max_height, int& width, int& height);
