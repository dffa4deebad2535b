// SPDX-License-Identifier: MIT
#include "registry.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <qeliconv/host.h>
#include <qeliconv/qeliconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "module_file.hpp"
#include "record_check.hpp"

namespace qel::host {

thread_local std::string open_reason;

namespace {

// How deep this thread is in loads, so that only an open's first lookup starts a new reason.
thread_local int load_depth = 0;
// The modules this thread is loading, outermost first: a module that is among them when it is
// asked for again needs itself, through a cycle of any length.
thread_local std::vector<std::string> loading;

}  // namespace

// Made when the library is loaded, before any thread can ask for it: a fork while another
// thread made it on first use would leave the child waiting on its guard.
registry* const registry::instance_ = new registry;  // never destroyed: modules may outlive it

registry& registry::get() { return *instance_; }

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

int registry::resolve(const char* requested, resolved_name* out) {
  if (load_depth == 0) open_reason.clear();  // a new open, not a module's own lookup
  // Before any folder is read (resolve_name says why these are refused).
  if (!safe_name(requested) || (requested[0] == '_' && load_depth == 0)) return EINVAL;
  std::lock_guard<std::mutex> lock(mu);
  scan_folders();
  return resolve_name(folders_, requested, load_depth > 0, out, &open_reason);
}

int registry::open_file(const std::string& file_name, loaded_module* m) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu);
    scan_folders();
    auto f = folders_.files.find(lower(file_name));
    if (f == folders_.files.end() || f->second.name != file_name) return ENOENT;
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
  if (folders_.unreadable.size() == folders_.folders.size()) {
    const auto& [dir, err] = folders_.unreadable.front();
    open_reason = "module folder " + dir + " cannot be read: " + std::strerror(err);
    return ENOENT;
  }
  for (const auto& [low, m] : folders_.files)
    if (m.name[0] != '_') (*out)[m.name] = m.names;
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = folders_.files.find(lower(alias_table[i].module));
    if (m != folders_.files.end() && m->second.name[0] != '_')
      (*out)[m->second.name].push_back(alias_table[i].name);
  }
  return 0;
}

int registry::describe(const char* requested, const char** family, const char** title) {
  resolved_name r;
  if (int err = resolve(requested, &r)) return err;
  std::lock_guard<std::mutex> lock(mu);
  auto f = folders_.files.find(lower(r.file_name));
  if (f == folders_.files.end()) return ENOENT;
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
