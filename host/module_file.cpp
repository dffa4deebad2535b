// SPDX-License-Identifier: MIT
#include "module_file.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace qel::host {

namespace {

struct fd_guard {
  int fd;
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
};

// What is wrong with the file behind `fd` for a loader, or null.
const char* file_problem(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // A privileged program runs only what root or its own user could have put there.
  if (privileged()) {
    if (st.st_uid != 0 && st.st_uid != geteuid())
      return "a privileged program loads only modules owned by root";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
      return "a privileged program loads no module that others may write";
  }
  return nullptr;
}

bool read_at(int fd, void* buf, size_t n, off_t at) { return pread(fd, buf, n, at) == ssize_t(n); }

// What in the file's ELF headers would make the loader touch memory the file does not back,
// or null. The loader maps each segment and reads the dynamic section from the mapping: a
// segment reaching past the end of a truncated file is a SIGBUS inside dlopen.
const char* elf_problem(int fd, const struct stat& st) {
  // The ELF header and, where they follow it as a linker puts them, the program headers in
  // one read.
  constexpr size_t most = 64;  // program headers taken
  union {
    ElfW(Ehdr) h;
    unsigned char bytes[sizeof(ElfW(Ehdr)) + most * sizeof(ElfW(Phdr))];
  } first{};
  const ssize_t got = pread(fd, first.bytes, sizeof first.bytes, 0);
  const ElfW(Ehdr)& h = first.h;
  if (got < ssize_t(sizeof h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0)
    return "it is not an ELF file";
  if (h.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) || h.e_type != ET_DYN)
    return "it is not a shared object of this machine's word size";
  const auto size = uint64_t(st.st_size);
  if (h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0 || h.e_phnum > most)
    return "its program headers are malformed";
  const uint64_t table = uint64_t(h.e_phnum) * sizeof(ElfW(Phdr));
  if (h.e_phoff > size || table > size - h.e_phoff) return "it is cut off in its program headers";
  ElfW(Phdr) headers[most];
  if (h.e_phoff + table <= uint64_t(got))
    std::memcpy(headers, first.bytes + h.e_phoff, table);
  else if (!read_at(fd, headers, table, off_t(h.e_phoff)))
    return "it is cut off in its program headers";
  bool loads = false;
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    const ElfW(Phdr)& p = headers[i];
    if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
    loads |= p.p_type == PT_LOAD;
    if (p.p_offset > size || p.p_filesz > size - p.p_offset || p.p_filesz > p.p_memsz)
      return "it is cut off: a segment reaches past the end of the file";
  }
  if (!loads) return "it has nothing to load";
  return nullptr;
}

// The kernel's answer for one address of this process's map (Linux 6.11; <linux/fs.h>
// names it where the headers are that new).
struct procmap_query {
  uint64_t size, query_flags, query_addr;
  uint64_t vma_start, vma_end, vma_flags, vma_page_size, vma_offset, inode;
  uint32_t dev_major, dev_minor, vma_name_size, build_id_size;
  uint64_t vma_name_addr, build_id_addr;
};
constexpr unsigned long procmap_query_request = _IOWR('f', 17, procmap_query);

enum class mapping { same, other, unknown };

// Whether the file mapped at `at` is the one `st` describes: asked of the kernel for that
// address (one call), else read from /proc/self/maps; unknown without /proc.
mapping mapped_from(uintptr_t at, const struct stat& st) {
  fd_guard maps{open("/proc/self/maps", O_RDONLY | O_CLOEXEC)};
  if (maps.fd < 0) return mapping::unknown;
  unsigned long ino = 0;
  unsigned dev_major = 0, dev_minor = 0;
  procmap_query q{};
  q.size = sizeof q;
  q.query_addr = at;
  if (ioctl(maps.fd, procmap_query_request, &q) == 0) {
    ino = q.inode;
    dev_major = q.dev_major;
    dev_minor = q.dev_minor;
  } else if (errno == ENOENT) {
    return mapping::other;  // nothing mapped there
  } else {
    FILE* text = fdopen(maps.fd, "re");
    if (!text) return mapping::unknown;
    maps.fd = -1;  // the stream's now
    bool found = false;
    char line[512];
    while (!found && std::fgets(line, sizeof line, text)) {
      unsigned long lo = 0, hi = 0, offset = 0;
      found = std::sscanf(line, "%lx-%lx %*s %lx %x:%x %lu", &lo, &hi, &offset, &dev_major,
                          &dev_minor, &ino) == 6 &&
              at >= lo && at < hi;
    }
    std::fclose(text);
    if (!found) return mapping::other;
  }
  return ino == st.st_ino && dev_major == major(st.st_dev) && dev_minor == minor(st.st_dev)
             ? mapping::same
             : mapping::other;
}

// True when the object behind dlopen handle `h` was mapped from the file `st` describes. The
// loader hands out an object it holds already for a name it has seen (and a name of
// /proc/self/fd stays with its object after the descriptor is gone); the kernel's map of the
// process says which file the object really came from.
bool same_file(void* h, const struct stat& st) {
  link_map* lm = nullptr;
  if (dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
  return mapped_from(reinterpret_cast<uintptr_t>(lm->l_ld), st) == mapping::same;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Which object each /proc/self/fd name this file gave the loader went to. The loader keeps a
// name with its object for as long as the object stays loaded, by whoever holds it (a program
// may hold a module itself), so a number is new to the loader only once that object is gone.
struct object_id {
  uintptr_t base;
  std::string name;  // the loader's own name for it
};
struct names_given {
  std::mutex mu;
  std::map<int, object_id> by_number;
};

bool still_loaded(const object_id& id) {
  struct probe {
    const object_id* id;
    bool found;
  } p{&id, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* arg) {
        auto* q = static_cast<probe*>(arg);
        q->found = info->dlpi_addr == q->id->base && q->id->name == info->dlpi_name;
        return q->found ? 1 : 0;
      },
      &p);
  return p.found;
}

// Made when the library is loaded, as the registry is: no guard a fork could catch held.
names_given* const given_names = new names_given;  // never destroyed, like the registry
names_given& given() { return *given_names; }

// Loads the descriptor's own file, through /proc/self/fd, so that what the loader reads is the
// file checked, its initialisers included; a name it knows from an earlier object means
// another descriptor number. With the loader's lock held.
void* load_through_descriptor(fd_guard& f, const std::string& path, const struct stat& st,
                              std::string* why) {
  names_given& g = given();
  for (int tries = 0;; ++tries) {
    for (auto it = g.by_number.find(f.fd); it != g.by_number.end() && still_loaded(it->second);
         it = g.by_number.find(f.fd)) {
      int higher = fcntl(f.fd, F_DUPFD_CLOEXEC, f.fd + 1);
      if (higher < 0) {
        *why = std::strerror(errno);
        return nullptr;
      }
      close(f.fd);
      f.fd = higher;
    }
    std::string name = fd_path(f.fd);
    struct stat proc {};
    // Without /proc the checked path is loaded by name: a file swapped in between is the risk.
    bool by_path = stat(name.c_str(), &proc) != 0;
    if (by_path) name = path;
    dlerror();
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* err = dlerror();
      *why = err ? err : "the loader refused it";
      // The loader names the file it was given; the reader wants the module's own.
      if (!by_path)
        for (size_t at = why->find(name); at != std::string::npos; at = why->find(name, at))
          why->replace(at, name.size(), path), at += path.size();
      return nullptr;
    }
    if (by_path || same_file(h, st)) {
      link_map* lm = nullptr;
      if (!by_path && dlinfo(h, RTLD_DI_LINKMAP, &lm) == 0 && lm)
        g.by_number[f.fd] = {lm->l_addr, lm->l_name ? lm->l_name : ""};
      return h;
    }
    dlclose(h);
    int higher = tries < 16 ? fcntl(f.fd, F_DUPFD_CLOEXEC, f.fd + 1) : -1;
    if (higher < 0) {
      *why = "the loader keeps giving another file for its descriptor";
      return nullptr;
    }
    close(f.fd);
    f.fd = higher;
  }
}

// Loads the file by its own path, so that debuggers, profilers, dladdr and the loader's own
// messages name the module. The loader opens that path itself, and the file there may have
// been swapped since it was checked on `st`'s descriptor (opened with O_NOFOLLOW on the same
// resolved path), or the loader may hand back an object it holds already under that name:
// either way what it mapped is another file than the one checked, and the kernel's map of
// the process says so. That object is closed before anything of it is read or called (its
// record, its events), so a module the host uses is always the checked file. Its
// initialisers are what such a swap can still run: a privileged program, where that matters,
// loads through the descriptor instead (load_through_descriptor). With the loader's lock held.
void* load_by_path(const char* real, const std::string& path, const struct stat& st,
                   std::string* why) {
  dlerror();
  void* h = dlopen(real, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* err = dlerror();
    *why = err ? err : "the loader refused it";
    // The loader names the file it was given; the reader wants the path as the folder gives it.
    const std::string given_name = real;
    if (given_name != path)
      for (size_t at = why->find(given_name); at != std::string::npos;
           at = why->find(given_name, at))
        why->replace(at, given_name.size(), path), at += path.size();
    return nullptr;
  }
  link_map* lm = nullptr;
  mapping m = dlinfo(h, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_ld
                  ? mapped_from(reinterpret_cast<uintptr_t>(lm->l_ld), st)
                  : mapping::other;
  // Without /proc there is no asking: the checked path is loaded by name, as it always was.
  if (m != mapping::other) return h;
  dlclose(h);
  *why = "it was replaced while it was being loaded";
  return nullptr;
}

}  // namespace

bool privileged() { return getauxval(AT_SECURE) != 0; }

void* open_module_file(const std::string& path, std::string* why) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer. O_NOFOLLOW:
  // the file opened is the one the loader is given the name of, not a link to it; a module
  // that is a link is opened at the path with its links resolved, and loaded by that name.
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
  std::string name = path;
  fd_guard f{open(name.c_str(), flags)};
  if (f.fd < 0 && errno == ELOOP) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) {
      *why = std::strerror(errno);
      return nullptr;
    }
    name = real;
    f.fd = open(name.c_str(), flags);
  }
  if (f.fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (const char* problem = file_problem(f.fd, st); problem || (problem = elf_problem(f.fd, st))) {
    *why = problem;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(given().mu);
  return privileged() ? load_through_descriptor(f, path, st, why)
                      : load_by_path(name.c_str(), path, st, why);
}

void close_module_file(void* handle) {
  std::lock_guard<std::mutex> lock(given().mu);  // no dlclose across a fork
  dlclose(handle);
}

std::unique_lock<std::mutex> hold_loader() { return std::unique_lock<std::mutex>(given().mu); }

void hold_module_files(bool hold) {
  if (hold)
    given().mu.lock();
  else
    given().mu.unlock();
}

}  // namespace qel::host
