// Regular expressions over the text of logs and files, for the tests.
//
// A pattern is a std::regex (its default ECMAScript grammar and flags) built
// and run here, in the support code: the standard header's templates, compiled
// into each test file that matched log lines itself, cost several seconds of
// compile time per file under the sanitizers; behind this face they are
// compiled once for every test program.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vtest {

// A compiled regular expression. Groups are returned as strings: entry 0 is
// the whole match, entry i the text of the i-th group ("" when it took no part
// in the match).
class TextPattern {
 public:
  explicit TextPattern(const std::string &expression);
  ~TextPattern();
  TextPattern(const TextPattern &) = delete;
  TextPattern &operator=(const TextPattern &) = delete;

  // Whether the pattern matches somewhere in `text`; the first match's groups
  // go to `groups` when given.
  bool search(const std::string &text, std::vector<std::string> *groups = nullptr) const;
  // Whether the pattern matches the whole of `text`; its groups go to `groups`
  // when given.
  bool match(const std::string &text, std::vector<std::string> *groups = nullptr) const;
  // The groups of every match in `text`, in order, each match searched after
  // the end of the one before (as std::sregex_iterator walks them).
  std::vector<std::vector<std::string>> all(const std::string &text) const;
  // `text` with every match replaced by `format` (std::regex_replace's format:
  // $& the match, $1 … its groups).
  std::string replace(const std::string &text, const std::string &format) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;  // the std::regex, behind the support code's own unit
};

}  // namespace vtest
