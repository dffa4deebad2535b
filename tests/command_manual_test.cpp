// SPDX-License-Identifier: MIT
// README.md and the manual tools/qeliconv/qeliconv.1 say what the build has: the manual (read where
// it is, as README says) carries the command's version, and the lists of modules in both are the
// module folder's, every module but the host's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_runner.hpp"

namespace {

using namespace qel::test;

const std::string readme = slurp(QEL_SOURCE_DIR "/README.md");
const std::string manual = slurp(QEL_SOURCE_DIR "/tools/qeliconv/qeliconv.1");

// The lines after the one holding `from`, up to the one holding `to`.
std::vector<std::string> lines_between(const std::string& text, const std::string& from,
                                       const std::string& to) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.find(to) != std::string::npos) return lines;
    if (inside) lines.push_back(line);
    if (line.find(from) != std::string::npos) inside = true;
  }
  ADD_FAILURE() << "no lines from \"" << from << "\" to \"" << to << "\"";
  return {};
}

// What differs between the names `listed` and the modules built, one line each.
std::string differences(const std::vector<std::string>& listed) {
  std::set<std::string> built;
  for (const auto& e : std::filesystem::directory_iterator(QEL_MODULE_DIR)) {
    std::string stem = e.path().stem().string();
    if (e.path().extension() == ".so" && stem[0] != '_') built.insert(stem);
  }
  EXPECT_GT(built.size(), 100u);
  std::map<std::string, int> times;
  for (const std::string& n : listed) ++times[n];
  std::string out;
  for (const std::string& n : built)
    if (!times.count(n)) out += "not listed: " + n + "\n";
  for (const auto& [n, count] : times) {
    if (!built.count(n)) out += "listed but not a module: " + n + "\n";
    if (count > 1) out += "listed " + std::to_string(count) + " times: " + n + "\n";
  }
  return out;
}

TEST(manual, carries_the_version_of_the_command) {
  auto r = run_in(temp_folder("manual"), "qeliconv --version");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string version = r.out.substr(0, r.out.find('\n'));  // "qeliconv 0.2.0"
  std::string title = manual.substr(0, manual.find('\n', manual.find("\n.TH ") + 1));
  EXPECT_NE(title.find("\"" + version + "\""), std::string::npos) << title;
}

TEST(manual, lists_every_module) {
  // The names are the lines of the list that are no requests, separated by commas and
  // semicolons; "\-" is a hyphen.
  std::vector<std::string> listed;
  for (std::string line : lines_between(manual, ".\\\" The list of modules", ".\\\" End of")) {
    if (line.empty() || line[0] == '.' || line[0] == '\'') continue;
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    std::istringstream words(std::regex_replace(line, std::regex("[,;.]( |$)"), " "));
    for (std::string w; words >> w;) listed.push_back(w);
  }
  EXPECT_EQ(differences(listed), "");
}

TEST(readme, lists_every_module) {
  // The names are the words in backquotes.
  std::vector<std::string> listed;
  const std::regex quoted("`([^`]*)`");
  for (const std::string& line :
       lines_between(readme, "<!-- The list of modules", "<!-- End of the list of modules")) {
    for (std::sregex_iterator m(line.begin(), line.end(), quoted), end; m != end; ++m)
      listed.push_back((*m)[1]);
  }
  EXPECT_EQ(differences(listed), "");
}

}  // namespace
