// The standard-library classes nearly every test file uses, instantiated once
// for all of them: a test program takes their members from the support code
// (std_instances.cpp, built with the test programs' own settings) instead of
// compiling its own copy of each into every test file. Part of the test
// programs' precompiled header; a build without it compiles the same tests,
// only slower.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern template class std::basic_string<char>;
extern template class std::vector<char>;
extern template class std::vector<int>;
extern template class std::vector<long>;
extern template class std::vector<double>;
extern template class std::vector<std::pair<int, double>>;
extern template class std::vector<std::vector<int>>;
extern template class std::vector<std::vector<double>>;
extern template class std::vector<std::string>;
