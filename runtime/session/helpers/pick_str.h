/*
 * Returns one of two strings by reference, so both must outlive the result.
 */
#pragma once
#include <string>

inline const std::string& pickStr(bool condition, const std::string& a, const std::string& b) { return condition ? a : b; }
