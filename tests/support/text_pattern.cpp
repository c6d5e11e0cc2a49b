// Regular expressions over the text of logs and files: std::regex, compiled in
// this unit only (see text_pattern.h).
#include "text_pattern.h"

#include <regex>

namespace vtest {

// Compiles the expression once, in the constructor, and runs every search, full match, walk and
// replacement against that stored regex; match results go through groups_of, which copies them out
// as strings.
struct TextPattern::Compiled {
  std::regex re;  // the expression, ECMAScript grammar
};

namespace {
std::vector<std::string> groups_of(const std::smatch &m) {
  std::vector<std::string> g;
  g.reserve(m.size());
  // A group that took no part keeps its slot, so indexes stay equal to group numbers: (a)|(b) on
  // "b" gives "b", "", "b".
  for (const auto &sub : m) g.push_back(sub.matched ? sub.str() : std::string());
  return g;
}
}  // namespace

TextPattern::TextPattern(const std::string &expression) : compiled_(new Compiled{std::regex(expression)}) {}

// Defined here because unique_ptr's deleter needs Compiled to be complete.
TextPattern::~TextPattern() = default;

bool TextPattern::search(const std::string &text, std::vector<std::string> *groups) const {
  std::smatch m;
  // Without a match, groups keeps whatever the caller had in it.
  if (!std::regex_search(text, m, compiled_->re)) return false;
  if (groups) *groups = groups_of(m);
  return true;
}

bool TextPattern::match(const std::string &text, std::vector<std::string> *groups) const {
  std::smatch m;
  if (!std::regex_match(text, m, compiled_->re)) return false;
  if (groups) *groups = groups_of(m);
  return true;
}

std::vector<std::vector<std::string>> TextPattern::all(const std::string &text) const {
  std::vector<std::vector<std::string>> out;
  // The default-constructed end iterator stops the walk, so text without a match gives an empty
  // list.
  for (std::sregex_iterator it(text.begin(), text.end(), compiled_->re), end; it != end; ++it)
    out.push_back(groups_of(*it));
  return out;
}

std::string TextPattern::replace(const std::string &text, const std::string &format) const {
  return std::regex_replace(text, compiled_->re, format);
}

}  // namespace vtest
