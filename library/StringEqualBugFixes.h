#pragma once
// The string equality the library uses for names, keys and extensions: canonical Unicode
// equality, so a name the file system hands back decomposed equals its precomposed spelling,
// while case and width differences still count.
#include <optional>
#include <string_view>

bool fixedIsEqualToString(std::string_view receiver, std::string_view other);
