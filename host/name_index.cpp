// SPDX-License-Identifier: MIT
#include "name_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "name_match.hpp"

namespace qel::host {

namespace {

// The index file's text with a NUL after it, read as a regular file of a sane size only
// (never a FIFO's wait); null when there is none.
std::unique_ptr<char[]> read_small_file(const std::string& path, size_t* size) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::unique_ptr<char[]> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 24)) {
    text.reset(new char[size_t(st.st_size) + 1]);
    size_t got = 0;
    while (got < size_t(st.st_size)) {
      ssize_t n = read(fd, text.get() + got, size_t(st.st_size) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    text[got] = '\0';
    *size = got;
  }
  close(fd);
  return text;
}

// The next piece of `rest` up to `sep` (or its end); the separator becomes a NUL, so that
// the piece ends at one.
std::string_view cut(std::string_view& rest, char* base, char sep) {
  size_t at = rest.find(sep);
  std::string_view piece = rest.substr(0, at);
  if (at == std::string_view::npos) {
    rest = {};
  } else {
    base[rest.data() + at - base] = '\0';
    rest.remove_prefix(at + 1);
  }
  return piece;
}

}  // namespace

module_files::iterator module_files::find(std::string_view low) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), low,
                             [](const value_type& e, std::string_view k) { return e.first < k; });
  return it != entries_.end() && it->first == low ? it : entries_.end();
}

module_files::const_iterator module_files::find(std::string_view low) const {
  return const_cast<module_files*>(this)->find(low);
}

std::pair<module_files::iterator, bool> module_files::add(std::string_view low,
                                                          std::string_view name,
                                                          std::string_view dir) {
  // An index comes in name order: each line goes at the end.
  if (entries_.empty() || entries_.back().first < low) {
    entries_.push_back({low, module_info{name, dir, {}, {}, {}, {}}});
    return {std::prev(entries_.end()), true};
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), low,
                             [](const value_type& e, std::string_view k) { return e.first < k; });
  if (it != entries_.end() && it->first == low) return {it, false};
  return {entries_.insert(it, {low, module_info{name, dir, {}, {}, {}, {}}}), true};
}

void module_files::merge(std::vector<value_type> more) {
  const size_t old = entries_.size();
  entries_.insert(entries_.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
  auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  std::inplace_merge(entries_.begin(), entries_.begin() + std::ptrdiff_t(old), entries_.end(),
                     by_key);  // stable: what was here comes first
  auto same_key = [](const value_type& a, const value_type& b) { return a.first == b.first; };
  entries_.erase(std::unique(entries_.begin(), entries_.end(), same_key), entries_.end());
}

std::string_view module_files::keep(std::string s) { return kept_.emplace_back(std::move(s)); }

bool scan_folder(const std::string& dir, module_files& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  // A listing comes in no order: gathered, then put in order once.
  std::vector<std::pair<std::string, std::string>> found;  // lower-case name, name
  while (dirent* e = readdir(d)) {
    std::string_view f = e->d_name;
    if (f.size() <= 3 || f.substr(f.size() - 3) != ".so") continue;
    std::string name(f.substr(0, f.size() - 3));
    if (!safe_name(name.c_str())) continue;
    std::string key = lower(name);
    if (files.count(key)) continue;  // first folder wins
    found.emplace_back(std::move(key), std::move(name));
  }
  closedir(d);
  // Of two names that differ in case only, the one read first, as before.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<module_files::value_type> more;
  more.reserve(found.size());
  for (auto& [key, name] : found) {
    std::string_view kept_name = files.keep(std::move(name));
    std::string_view kept_key = key == kept_name ? kept_name : files.keep(std::move(key));
    more.push_back({kept_key, module_info{kept_name, dir, {}, {}, {}, {}}});
  }
  files.merge(std::move(more));
  return true;
}

bool read_name_index(const std::string& dir, module_files& files,
                     std::vector<std::unique_ptr<char[]>>& texts, bool as_listing) {
  size_t size = 0;
  std::unique_ptr<char[]> text = read_small_file(dir + "/" + name_index_file, &size);
  if (!text) return false;
  char* const base = text.get();
  char* const end = base + size;                            // a NUL
  if (as_listing) files.reserve(files.size() + size / 64);  // a line is about 80 bytes
  for (char* line = base; line < end;) {
    char* line_end = static_cast<char*>(std::memchr(line, '\n', size_t(end - line)));
    if (!line_end) line_end = end;
    char* f[5] = {line};  // each field's start; a field ends at the next tab (or the line's end)
    char* at = line;
    line = line_end + 1;
    if (f[0] == line_end || *f[0] == '#') continue;
    size_t n = 1;
    for (; n < 5; ++n) {
      char* tab = static_cast<char*>(std::memchr(at, '\t', size_t(line_end - at)));
      if (!tab) break;
      f[n] = at = tab + 1;
    }
    if (n < 5 || std::memchr(at, '\t', size_t(line_end - at))) continue;  // not five fields
    for (size_t k = 1; k < 5; ++k) f[k][-1] = '\0';
    *line_end = '\0';
    auto field = [&](size_t k) {
      return std::string_view(f[k], size_t((k < 4 ? f[k + 1] - 1 : line_end) - f[k]));
    };
    const std::string_view name = field(0);
    // The index's names are in lower case; another one gets a key of its own.
    std::string_view key = name;
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      std::string low(name);
      for (char& c : low) c = lower_char(c);
      key = files.keep(std::move(low));
    }
    module_files::iterator it;
    if (as_listing) {
      if (!safe_name(name.data())) continue;
      it = files.add(key, name, dir).first;
    } else if ((it = files.find(key)) == files.end()) {
      continue;
    }
    module_info& m = it->second;
    if (m.dir != dir || m.name != name) continue;
    m.kind = field(1);
    m.family = field(2);
    m.title = field(3);
    m.names.clear();
    if (name[0] != '_')
      for (std::string_view list = field(4); !list.empty();) {
        std::string_view one = cut(list, base, ' ');
        // safe_name reads up to a NUL: each name ends at one now (the list's end did).
        if (!one.empty() && safe_name(one.data()) && one[0] != '_') m.names.push_back(one);
      }
  }
  texts.push_back(std::move(text));
  return true;
}

}  // namespace qel::host
