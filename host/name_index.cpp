// SPDX-License-Identifier: MIT
#include "name_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "name_match.hpp"

namespace qel::host {

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// The index file's text, read as a regular file of a sane size only (never a FIFO's wait).
bool read_small_file(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 24);
  if (ok) {
    text->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text->size()) {
      ssize_t n = read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    text->resize(got);
  }
  close(fd);
  return ok;
}

}  // namespace

bool scan_folder(const std::string& dir, module_files& files) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    std::string f = e->d_name;
    if (f.size() <= 3 || f.compare(f.size() - 3, 3, ".so") != 0) continue;
    std::string name = f.substr(0, f.size() - 3);
    if (!safe_name(name.c_str())) continue;
    module_info info;
    info.name = name;
    info.dir = dir;
    files.emplace(lower(name), std::move(info));  // first folder wins
  }
  closedir(d);
  return true;
}

void read_name_index(const std::string& dir, module_files& files) {
  std::string text;
  if (!read_small_file(dir + "/" + name_index_file, &text)) return;
  for (const std::string& line : split(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '\t');
    if (f.size() != 5) continue;
    auto it = files.find(lower(f[0]));
    if (it == files.end() || it->second.dir != dir || it->second.name != f[0]) continue;
    module_info& m = it->second;
    m.kind = f[1];
    m.family = f[2];
    m.title = f[3];
    m.names.clear();
    if (f[0][0] != '_')
      for (const std::string& n : split(f[4], ' '))
        if (safe_name(n.c_str()) && n[0] != '_') m.names.push_back(n);
  }
}

}  // namespace qel::host
