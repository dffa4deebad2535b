// SPDX-License-Identifier: MIT
#include "name_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool scan_folder(const std::string& dir, module_files& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string_view f = e->d_name;
    if (f.size() <= 3 || f.substr(f.size() - 3) != ".so") continue;
    std::string name(f.substr(0, f.size() - 3));
    if (!safe_name(name.c_str())) continue;
    std::string key = lower(name);
    if (files.count(key)) continue;  // first folder wins
    module_info& info = files[std::move(key)];
    info.name = std::move(name);
    info.dir = dir;
  }
  closedir(d);
  return true;
}

bool read_name_index(const std::string& dir, module_files& files,
                     std::vector<std::unique_ptr<char[]>>& texts, bool as_listing) {
  size_t size = 0;
  std::unique_ptr<char[]> text = read_small_file(dir + "/" + name_index_file, &size);
  if (!text) return false;
  char* base = text.get();
  std::string_view all(base, size);
  while (!all.empty()) {
    // A line's fields, each cut off at its tab; the line at its newline.
    size_t end = all.find('\n');
    std::string_view line = all.substr(0, end);
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    size_t tabs = 0;
    for (size_t at = line.find('\t'); at != line.npos && tabs <= 4; at = line.find('\t', at + 1))
      ++tabs;
    if (tabs != 4) continue;
    if (end != std::string_view::npos) base[line.data() + line.size() - base] = '\0';
    std::string_view rest = line, f[5];
    for (std::string_view& field : f) field = cut(rest, base, '\t');
    std::string key(f[0]);
    for (char& c : key) c = lower_char(c);
    // One search a line; the index is in name order, so a new module goes in at the hint.
    auto it = !files.empty() && std::prev(files.end())->first < key ? files.end()
                                                                    : files.lower_bound(key);
    if (it == files.end() || it->first != key) {
      if (!as_listing || !safe_name(f[0].data())) continue;
      it = files.emplace_hint(it, std::move(key), module_info{});
      it->second.name = f[0];
      it->second.dir = dir;
    }
    if (it->second.dir != dir || it->second.name != f[0]) continue;
    module_info& m = it->second;
    m.kind = f[1];
    m.family = f[2];
    m.title = f[3];
    m.names.clear();
    if (f[0][0] != '_')
      for (std::string_view list = f[4]; !list.empty();) {
        std::string_view n = cut(list, base, ' ');
        // safe_name reads up to a NUL: each name ends at one now (the list's end did).
        if (!n.empty() && safe_name(n.data()) && n[0] != '_') m.names.push_back(n);
      }
  }
  texts.push_back(std::move(text));
  return true;
}

}  // namespace qel::host
