// SPDX-License-Identifier: MIT
#include "registry.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "module_file.hpp"

namespace qel::host {

namespace {

std::string default_folder() {
  Dl_info info{};
  auto loader = hold_loader();
  if (dladdr(reinterpret_cast<void*>(&qel_iconv_open), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
    return dir + "/qeliconv";
  }
  return "qeliconv";
}

// Why this thread's last open failed, for qel_iconv_open_reason; and how deep this thread is
// in loads, so that only an open's first lookup starts a new reason.
thread_local std::string open_reason;
thread_local int load_depth = 0;
// The modules this thread is loading, outermost first: a module that is among them when it is
// asked for again needs itself, through a cycle of any length.
thread_local std::vector<std::string> loading;

// Folders of the path that could not be read, with why; the registry is a singleton.
std::vector<std::pair<std::string, int>>& unreadable_folders() {
  static auto* v = new std::vector<std::pair<std::string, int>>;
  return *v;
}

// True when `p` lies in a file the dynamic loader has mapped (the module, the host, libc).
bool mapped(const void* p) {
  Dl_info info{};
  return p && dladdr(p, &info) != 0;
}
template <class F>
bool mapped_fn(F* f) {
  return mapped(reinterpret_cast<const void*>(f));
}

// What is wrong with a record, or null: checked before anything of it is used, since a
// record is only bytes some file put under the name. `iconv_module` must be an object as
// large as a record, of a known kind, and every pointer of the record and of its body that
// the host follows must be set and lie within a loaded file.
const char* record_problem(const module_record* r) {
  Dl_info info{};
  void* entry = nullptr;
  if (!dladdr1(r, &info, &entry, RTLD_DL_SYMENT) || !entry)
    return "its iconv_module is not a module record";
  auto* sym = static_cast<const ElfW(Sym)*>(entry);
  if (info.dli_saddr != r || ELF64_ST_TYPE(sym->st_info) != STT_OBJECT ||
      sym->st_size < sizeof(module_record))
    return "its iconv_module is not a module record";
  if (r->kind != MODULE_KIND_CCS && r->kind != MODULE_KIND_CES)
    return "its record is of an unknown kind";
  if (!r->body) return "its record has no body";
  if (!mapped(r->body) || !mapped_fn(r->on_event) || (r->needs && !mapped(r->needs)))
    return "its record points outside any loaded file";
  if (r->kind == MODULE_KIND_CCS) {
    auto* t = static_cast<const charset_table*>(r->body);
    if (!mapped(t->names) || !mapped(t->names[0]) || !mapped(t->from_ucs) || !mapped(t->to_ucs) ||
        !mapped_fn(t->map_from_ucs) || !mapped_fn(t->map_to_ucs))
      return "its table is incomplete";
    if (t->code_bits != 7 && t->code_bits != 8 && t->code_bits != 14 && t->code_bits != 16)
      return "its table has codes of an unknown width";
    if (t->code_bits == 16) {
      auto* p = static_cast<const pointer_table*>(t->to_ucs);
      if (!mapped(p->to_ucs) || !mapped(p->from_ucs) || !mapped(p->more) || p->page_count < 256 ||
          p->count >= UCS_BAD_CHAR || p->from_ucs != t->from_ucs)
        return "its table is incomplete";
    }
    return nullptr;
  }
  auto* o = static_cast<const scheme_ops*>(r->body);
  if (!mapped_fn(o->open) || !mapped_fn(o->close) || !mapped_fn(o->reset) || !mapped_fn(o->names) ||
      !mapped_fn(o->bits) || !mapped_fn(o->width) || !mapped_fn(o->encode) || !mapped_fn(o->decode))
    return "its scheme lacks a slot";
  return nullptr;
}

}  // namespace

bool safe_name(const char* name) {
  if (!name || !*name || *name == '.') return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '+' || c == ':' || c == '-';
    if (!ok || n >= 255) return false;
  }
  return true;
}

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// Made when the library is loaded, before any thread can ask for it: a fork while another
// thread made it on first use would leave the child waiting on its guard.
registry* const registry::instance_ = new registry;  // never destroyed: modules may outlive it

registry& registry::get() { return *instance_; }

// The folders of the path, read on first use (a program may set QELICONV_PATH before it).
void registry::read_path() {
  // A set-user-ID or set-group-ID program must not run modules its caller chose.
  const char* path = secure_getenv("QELICONV_PATH");
  if (path && *path) {
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
      size_t colon = all.find(':', start);
      if (colon == std::string::npos) colon = all.size();
      if (colon > start) folders_.push_back(all.substr(start, colon - start));
      start = colon + 1;
    }
  } else {
    folders_.push_back(default_folder());
  }
}

registry::registry() {
  // A fork copies the locks as they are, held by threads the child does not have. Both are
  // taken around it, so the child starts with them free and with no load half done.
  pthread_atfork(
      [] {
        registry::get().mu.lock();
        hold_module_files(true);
      },
      [] {
        hold_module_files(false);
        registry::get().mu.unlock();
      },
      [] {
        hold_module_files(false);
        registry::get().mu.unlock();
      });
}

void registry::scan_folders() {
  if (scanned_) return;
  scanned_ = true;
  read_path();
  for (const std::string& dir : folders_) {
    if (!scan_folder(dir, files_)) unreadable_folders().emplace_back(dir, errno);
  }
  // The indexes after every folder is known: a line speaks only of its own folder's files.
  for (const std::string& dir : folders_) read_name_index(dir, files_);
  // Own names first (the file names, then the index's names lists), then the alias table
  // for the modules present, then the names refused: the first to take a spelling keeps it.
  for (const auto& [low, m] : files_)
    if (m.name[0] != '_') names_.add_own(m.name, m.name);
  for (const auto& [low, m] : files_)
    if (m.name[0] != '_')
      for (const std::string& n : m.names) names_.add_own(n, m.name);
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = files_.find(lower(alias_table[i].module));
    if (m != files_.end()) names_.add_alias(alias_table[i].name, m->second.name);
  }
  for (size_t i = 0; i < refused_count; ++i) names_.refuse(refused_table[i]);
}

// One decision per folded spelling (name_match.hpp); the reason when it is no module.
int registry::resolve(const char* requested, resolved_name* out) {
  if (load_depth == 0) open_reason.clear();  // a new open, not a module's own lookup
  // "_" names are the host's and the modules' own (_direct_ccs, the _index tables): a
  // module may need one, a user cannot name one.
  if (!safe_name(requested) || (requested[0] == '_' && load_depth == 0)) return EINVAL;
  std::lock_guard<std::mutex> lock(mu);
  scan_folders();
  // The host's own modules answer to their file names only, and only to modules' needs.
  if (requested[0] == '_') {
    auto f = files_.find(lower(requested));
    if (f == files_.end()) return ENOENT;
    out->file_name = f->second.name;
    return 0;
  }
  name_book::decision d = names_.find(requested);
  if (d.module) {
    out->file_name = *d.module;
    return 0;
  }
  if (load_depth > 0) return ENOENT;  // a module's need: the caller says what is missing
  if (d.refused) {
    std::string_view meant = d.refused->modules;
    open_reason =
        std::string("left out on purpose: ") + d.refused->why +
        (meant.find(',') == meant.npos ? "; the module meant is " : "; the modules meant are ") +
        d.refused->modules;
    return ENOENT;
  }
  auto join = [](const auto& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  if (!unreadable_folders().empty()) {
    const auto& [dir, err] = unreadable_folders().front();
    open_reason = "module folder " + dir + " cannot be read: " + std::strerror(err);
  } else if (privileged() && std::getenv("QELICONV_PATH")) {
    open_reason = "QELICONV_PATH is ignored in a privileged program";
  } else if (d.ambiguous) {
    open_reason = "ignoring case and punctuation it could be any of " + join(*d.ambiguous);
  } else if (std::vector<std::string> near = names_.closest(requested); !near.empty()) {
    open_reason =
        (near.size() == 1 ? "no such name; the closest is " : "no such name; the closest are ") +
        join(near);
  }
  return ENOENT;
}

int registry::open_file(const std::string& file_name, loaded_module* m) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu);
    scan_folders();
    auto f = files_.find(lower(file_name));
    if (f == files_.end() || f->second.name != file_name) return ENOENT;
    path = f->second.dir + "/" + file_name + ".so";
  }
  std::string why;
  void* h = open_module_file(path, &why);
  if (!h) {
    open_reason = "module file cannot be loaded: " + why;
    return EINVAL;
  }
  const module_record* rec = nullptr;
  const char* problem = nullptr;
  {
    auto loader = hold_loader();
    rec = static_cast<const module_record*>(dlsym(h, "iconv_module"));
    problem = rec ? record_problem(rec) : "it exports no iconv_module";
  }
  if (problem) {
    open_reason = std::string("module file is not valid: ") + problem;
    close_module_file(h);
    return EINVAL;
  }
  m->record = rec;
  entry_of(m)->handle = h;
  return 0;
}

// Another reference to the loaded module of `key`, or null when there is none; with mu held.
loaded_module* registry::take_loaded(const std::string& key, int kind, int* err) {
  auto it = loaded_.find(key);
  if (it == loaded_.end()) return nullptr;
  if (kind && it->second->record->kind != kind) {
    *err = EINVAL;
    return nullptr;
  }
  ++entry_of(it->second)->refs;
  return it->second;
}

// Undoes a load that no one holds: its event 4 if event 3 ran, its needs, its file.
void registry::discard(loaded_module* m) {
  module_entry* e = entry_of(m);
  if (e->deps_loaded) m->record->on_event(m, MODULE_EVENT_UNLOAD_DEPS, this);
  for (auto it = e->needs.rbegin(); it != e->needs.rend(); ++it) unload(*it);
  if (e->handle) close_module_file(e->handle);
  delete m;
  delete e;
}

// The module is built outside the lock (file, loader, needs, event 3) and entered under it;
// when another thread entered the same module meanwhile, its copy is used and ours undone.
int registry::load(const std::string& file_name, const char* set_name, int kind,
                   loaded_module** out) {
  std::string key = set_name ? file_name + "/" + set_name : file_name;
  for (const std::string& k : loading)
    if (k == key) {
      open_reason = "a cycle:";
      for (auto it = std::find(loading.begin(), loading.end(), key); it != loading.end(); ++it)
        open_reason += " " + *it + " ->";
      open_reason += " " + key;
      return EINVAL;
    }
  struct depth {
    explicit depth(const std::string& key) {
      ++load_depth;
      loading.push_back(key);
    }
    ~depth() {
      --load_depth;
      loading.pop_back();
    }
  } in_load(key);
  auto wrong_kind = [&] {
    open_reason =
        "module " + file_name + " is not a " + (kind == MODULE_KIND_CCS ? "table" : "scheme");
    return EINVAL;
  };
  {
    std::lock_guard<std::mutex> lock(mu);
    int err = 0;
    if (loaded_module* m = take_loaded(key, kind, &err)) {
      *out = m;
      return 0;
    }
    if (err) return wrong_kind();
  }

  auto* e = new module_entry;
  auto* m = new loaded_module{nullptr, nullptr, nullptr, e};
  e->key = key;
  e->file_name = file_name;
  if (set_name) {
    e->set_name = set_name;
    m->name = e->set_name.c_str();
  }
  auto fail = [&](int err) {
    discard(m);
    return err;
  };

  if (int err = open_file(file_name, m)) return fail(err);
  if (kind && m->record->kind != kind) return fail(wrong_kind());
  for (const module_need* n = m->record->needs; n && (n->kind || n->name || n->extra); ++n) {
    loaded_module* dep = nullptr;
    bool named = false;
    if (n->name) {
      auto loader = hold_loader();
      named = mapped(n->name);
    }
    if (!named) {
      open_reason = "module file is not valid: a need without a name";
      return fail(EINVAL);
    }
    resolved_name r;
    if (int err = resolve(n->name, &r)) {
      open_reason = std::string("needs ") + n->name + ", which is missing";
      return fail(err);
    }
    if (int err = load(r.file_name, nullptr, n->kind, &dep)) {
      open_reason = std::string("needs ") + n->name + ": " + open_reason;
      return fail(err);
    }
    e->needs.push_back(dep);
  }
  if (int err = m->record->on_event(m, MODULE_EVENT_LOAD_DEPS, this)) {
    if (open_reason.empty())
      open_reason = std::string("its module refused to load: ") + std::strerror(err);
    return fail(err);
  }
  e->deps_loaded = true;
  e->refs = 1;
  {
    std::lock_guard<std::mutex> lock(mu);
    int err = 0;
    loaded_module* theirs = take_loaded(key, 0, &err);
    if (!theirs) {
      loaded_[key] = m;
      live_.insert(m);
      *out = m;
      return 0;
    }
    *out = theirs;
  }
  discard(m);
  return 0;
}

int registry::unload(loaded_module* m) {
  {
    std::lock_guard<std::mutex> lock(mu);
    // Only modules this host loaded, so that a stray pointer is refused, not freed.
    if (!live_.count(m)) return EINVAL;
    module_entry* e = entry_of(m);
    if (--e->refs > 0) return 0;
    loaded_.erase(e->key);
    live_.erase(m);
  }
  module_entry* e = entry_of(m);
  int err = m->record->on_event(m, MODULE_EVENT_UNLOAD_DEPS, this);
  e->deps_loaded = false;
  discard(m);
  return err;
}

int registry::listing(std::map<std::string, std::vector<std::string>>* out) {
  std::lock_guard<std::mutex> lock(mu);
  scan_folders();
  if (unreadable_folders().size() == folders_.size()) {
    const auto& [dir, err] = unreadable_folders().front();
    open_reason = "module folder " + dir + " cannot be read: " + std::strerror(err);
    return ENOENT;
  }
  for (const auto& [low, m] : files_)
    if (m.name[0] != '_') (*out)[m.name] = m.names;
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = files_.find(lower(alias_table[i].module));
    if (m != files_.end() && m->second.name[0] != '_')
      (*out)[m->second.name].push_back(alias_table[i].name);
  }
  return 0;
}

int registry::describe(const char* requested, const char** family, const char** title) {
  resolved_name r;
  if (int err = resolve(requested, &r)) return err;
  std::lock_guard<std::mutex> lock(mu);
  auto f = files_.find(lower(r.file_name));
  if (f == files_.end()) return ENOENT;
  if (family) *family = f->second.family.c_str();  // stable: the folders are read once
  if (title) *title = f->second.title.c_str();
  return 0;
}

size_t registry::loaded_count() {
  std::lock_guard<std::mutex> lock(mu);
  return loaded_.size();
}

}  // namespace qel::host

using qel::host::registry;

extern "C" {

QEL_API int qel_iconv_mod_noevent(loaded_module*, int, void*) { return 0; }

QEL_API int qel_iconv_mod_load(const char* name, int kind, int, loaded_module** out, void*) {
  if (!out) return EINVAL;
  qel::host::resolved_name r;
  registry& reg = registry::get();
  if (int err = reg.resolve(name, &r)) return err;
  return reg.load(r.file_name, nullptr, kind, out);
}

QEL_API int qel_iconv_mod_unload(loaded_module* module, void*) {
  if (!module) return EINVAL;
  return registry::get().unload(module);
}

QEL_API int qel_iconv_list(void (*fn)(const char*, const char* const*, void*), void* arg) {
  if (!fn) return EINVAL;
  qel::host::open_reason.clear();
  std::map<std::string, std::vector<std::string>> all;
  if (int err = registry::get().listing(&all)) return err;
  for (const auto& [name, aliases] : all) {
    std::vector<const char*> list;
    for (const std::string& a : aliases) list.push_back(a.c_str());
    list.push_back(nullptr);
    fn(name.c_str(), list.data(), arg);
  }
  return 0;
}

QEL_API int qel_iconv_describe(const char* name, const char** family, const char** title) {
  if (!name) return EINVAL;
  return registry::get().describe(name, family, title);
}

QEL_API size_t qel_iconv_loaded_modules(void) { return registry::get().loaded_count(); }

QEL_API const char* qel_iconv_open_reason(void) {
  return qel::host::open_reason.empty() ? nullptr : qel::host::open_reason.c_str();
}

}  // extern "C"
