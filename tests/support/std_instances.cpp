// The one instantiation of the classes std_instances.h declares for the test
// programs (see there).
#include <string>
#include <utility>
#include <vector>

template class std::basic_string<char>;
template class std::vector<char>;
template class std::vector<int>;
template class std::vector<long>;
template class std::vector<double>;
template class std::vector<std::pair<int, double>>;
template class std::vector<std::vector<int>>;
template class std::vector<std::vector<double>>;
template class std::vector<std::string>;
