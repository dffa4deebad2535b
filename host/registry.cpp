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
#include <new>

#include "module_file.hpp"
#include "pairs.hpp"
#include "record_check.hpp"

namespace qel::host {

thread_local std::string open_reason;

// What a thread is waiting for while another loads it: two threads each loading a module
// the other's needs would otherwise wait for each other for ever.
struct load_thread {
  module_slot* waiting_for = nullptr;
};

namespace {

// The modules this thread is loading, outermost first: a module that is among them when it is
// asked for again needs itself, through a cycle of any length.
thread_local std::vector<std::string> loading;
thread_local load_thread this_thread;

// The spellings this thread opened, with the module each gave: a slot stays what a spelling
// means for the life of the process (the folders are read once), so a hit needs no lookup.
struct cached_name {
  char name[40];
  unsigned char size = 0;  // 0: unused
  module_slot* slot = nullptr;
};
constexpr size_t cache_size = 16;

// What a warm open reads of its thread, in one block: one thread-local look-up for all of it.
struct thread_opens {
  cached_name cache[cache_size];
  unsigned next = 0;
  // How deep this thread is in loads, so that only an open's first lookup starts a new reason.
  int load_depth = 0;
  // Whether open_reason may hold text: set by every path that can write it (the resolving
  // and the loading, the listing), so that an open from the cache need not look at it.
  bool reason_written = false;
};
thread_local thread_opens this_opens;

module_slot* cached(const thread_opens& t, const char* name) {
  const size_t n = std::strlen(name);
  if (n >= sizeof cached_name::name) return nullptr;
  for (const cached_name& c : t.cache)
    if (c.size == n && std::memcmp(c.name, name, n) == 0) return c.slot;
  return nullptr;
}

void remember(const char* name, module_slot* slot) {
  const size_t n = std::strlen(name);
  if (n == 0 || n >= sizeof cached_name::name) return;
  cached_name& c = this_opens.cache[this_opens.next++ % cache_size];
  std::memcpy(c.name, name, n);
  c.size = static_cast<unsigned char>(n);
  c.slot = slot;
}

// Another reference to a loaded module without a lock: only while its count is not -1, which
// a release sets (with a compare-exchange from 0) before it touches the module.
bool try_take(module_slot* s) {
  int r = s->entry.refs.load(std::memory_order_acquire);
  while (r >= 0)
    if (s->entry.refs.compare_exchange_weak(r, r + 1, std::memory_order_acquire)) return true;
  return false;
}

// Lets go of a reference, never below 0: false when no one held it.
bool let_go(module_entry* e) {
  int r = e->refs.load(std::memory_order_relaxed);
  while (r > 0)
    if (e->refs.compare_exchange_weak(r, r - 1, std::memory_order_release)) return true;
  return false;
}

// True when waiting for `s` would close a ring of threads each waiting for a module the next
// one is loading, back to this thread; with mu held.
bool waits_on_itself(const module_slot* s) {
  for (int hops = 0; s && s->phase == module_slot::loading && hops < 1000; ++hops) {
    if (s->owner == &this_thread) return true;
    s = s->owner ? s->owner->waiting_for : nullptr;
  }
  return false;
}

}  // namespace

// Made when the library is loaded, before any thread can ask for it: a fork while another
// thread made it on first use would leave the child waiting on its guard.
registry* const registry::instance_ = new registry;  // never destroyed: modules may outlive it

registry& registry::get() { return *instance_; }

registry::registry() {
  // A fork copies the locks as they are, held by threads the child does not have. Both are
  // taken around it, so the child starts with them free and with no dlopen half done; a load
  // or release another thread was in the middle of is forgotten in the child, where that
  // thread does not exist.
  pthread_atfork(
      [] {
        registry::get().mu.lock();
        hold_module_files(true);
        hold_pairs(true);
      },
      [] {
        hold_pairs(false);
        hold_module_files(false);
        registry::get().mu.unlock();
      },
      [] {
        hold_pairs(false);
        hold_module_files(false);
        registry::get().forget_loads_in_flight();
        registry::get().mu.unlock();
      });
}

void registry::forget_loads_in_flight() {
  // The parent's waiters are copied into the condition variable's state, and would stall
  // its next notify: the child has none, so it starts with a new one.
  new (&changed_) std::condition_variable;
  for (auto& [key, s] : slots_)
    if (s->phase == module_slot::loading || s->phase == module_slot::releasing) {
      // What that load took stays taken: leaked in the child, never freed twice.
      s->phase = module_slot::absent;
      s->owner = nullptr;
      s->entry.refs.store(-1);
      s->entry.needs.clear();
      s->entry.handle = nullptr;
      s->entry.deps_loaded = false;
      s->lm.record = nullptr;
      live_.erase(&s->lm);
    }
  this_thread.waiting_for = nullptr;
}

int registry::resolve(const char* requested, resolved_name* out) {
  thread_opens& t = this_opens;
  if (t.load_depth == 0) open_reason.clear();  // a new open, not a module's own lookup
  t.reason_written = true;
  // Before any folder is read (resolve_name says why these are refused).
  if (!safe_name(requested) || (requested[0] == '_' && t.load_depth == 0)) return EINVAL;
  std::lock_guard<std::mutex> lock(mu);
  scan_folders();
  return resolve_name(folders_, requested, t.load_depth > 0, out, &open_reason);
}

module_slot* registry::slot_for(const std::string& key, const std::string& file_name,
                                const char* set_name) {
  module_slot*& s = slots_[key];
  if (!s) {
    s = new module_slot;  // kept for the life of the process
    s->lm.host = &s->entry;
    s->entry.key = key;
    s->entry.file_name = file_name;
    if (set_name) {
      s->entry.set_name = set_name;
      s->lm.name = s->entry.set_name.c_str();
    }
  }
  return s;
}

// The file, its record, its needs and its event 3, for a slot this thread is loading; on a
// failure everything it took is given back.
int registry::build(module_slot* s, int kind) {
  loaded_module* m = &s->lm;
  module_entry* e = &s->entry;
  const std::string& file_name = e->file_name;
  m->table_module = nullptr;  // as a new loaded_module's: the slot may have been loaded before
  auto fail = [&](int err) {
    undo(s);
    return err;
  };
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu);
    scan_folders();
    auto f = folders_.files.find(lower(file_name));
    if (f == folders_.files.end() || f->second.name != file_name) return ENOENT;
    path = std::string(f->second.dir) + "/" + file_name + ".so";
    if (auto held = files_.find(path); held != files_.end()) {
      ++held->second.users;
      e->handle = held->second.handle;
    }
  }
  if (!e->handle) {
    std::string why;
    void* h = open_module_file(path, &why);
    if (!h) {
      open_reason = "module file cannot be loaded: " + why;
      return EINVAL;
    }
    std::unique_lock<std::mutex> lock(mu);
    auto [held, fresh] = files_.try_emplace(path, loaded_file{h, 0});
    ++held->second.users;
    e->handle = held->second.handle;
    lock.unlock();
    if (!fresh) close_module_file(h);  // another thread loaded it meanwhile: the loader's one
  }
  const module_record* rec = nullptr;
  const char* problem = nullptr;
  {
    auto loader = hold_loader();
    rec = static_cast<const module_record*>(dlsym(e->handle, "iconv_module"));
    problem = rec ? record_problem(rec) : "it exports no iconv_module";
  }
  if (problem) {
    open_reason = std::string("module file is not valid: ") + problem;
    return fail(EINVAL);
  }
  m->record = rec;
  if (kind && rec->kind != kind) {
    open_reason =
        "module " + file_name + " is not a " + (kind == MODULE_KIND_CCS ? "table" : "scheme");
    return fail(EINVAL);
  }
  for (const module_need* n = rec->needs; n && (n->kind || n->name || n->extra); ++n) {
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
  if (int err = rec->on_event(m, MODULE_EVENT_LOAD_DEPS, this)) {
    if (open_reason.empty())
      open_reason = std::string("its module refused to load: ") + std::strerror(err);
    return fail(err);
  }
  e->deps_loaded = true;
  return 0;
}

// Gives back what a slot's module holds: its event 4 if event 3 ran, its needs, its file.
void registry::undo(module_slot* s) {
  loaded_module* m = &s->lm;
  module_entry* e = &s->entry;
  if (e->deps_loaded) m->record->on_event(m, MODULE_EVENT_UNLOAD_DEPS, this);
  e->deps_loaded = false;
  for (auto it = e->needs.rbegin(); it != e->needs.rend(); ++it) drop(*it);
  e->needs.clear();
  delete e->engine_block.exchange(nullptr, std::memory_order_acquire);
  if (e->handle) {
    void* last = nullptr;  // closed by the last slot that used it
    {
      std::lock_guard<std::mutex> lock(mu);
      for (auto f = files_.begin(); f != files_.end(); ++f)
        if (f->second.handle == e->handle) {
          if (--f->second.users == 0) {
            last = f->second.handle;
            files_.erase(f);
          }
          break;
        }
    }
    if (last) close_module_file(last);
  }
  e->handle = nullptr;
  m->record = nullptr;
}

// A module is loaded by one thread, outside the lock; a thread asking for it meanwhile waits
// for that load only (the condition variable lets the lock go), and threads asking for other
// modules do not wait at all.
int registry::load(const std::string& file_name, const char* set_name, int kind,
                   loaded_module** out) {
  module_slot* ignored = nullptr;
  return load(file_name, set_name, kind, out, &ignored);
}

int registry::load(const std::string& file_name, const char* set_name, int kind,
                   loaded_module** out, module_slot** slot) {
  std::string key = set_name ? file_name + "/" + set_name : file_name;
  auto cycle = [&] {
    open_reason = "a cycle:";
    auto from = std::find(loading.begin(), loading.end(), key);
    for (auto it = from == loading.end() ? loading.begin() : from; it != loading.end(); ++it)
      open_reason += " " + *it + " ->";
    open_reason += " " + key;
    return EINVAL;
  };
  if (std::find(loading.begin(), loading.end(), key) != loading.end()) return cycle();
  struct depth {
    explicit depth(const std::string& key) {
      ++this_opens.load_depth;
      loading.push_back(key);
    }
    ~depth() {
      --this_opens.load_depth;
      loading.pop_back();
    }
  } in_load(key);
  module_slot* s = nullptr;
  {
    std::unique_lock<std::mutex> lock(mu);
    s = slot_for(key, file_name, set_name);
    while (s->phase != module_slot::absent) {
      if (s->phase == module_slot::loaded) {
        if (kind && s->lm.record->kind != kind) {
          open_reason =
              "module " + file_name + " is not a " + (kind == MODULE_KIND_CCS ? "table" : "scheme");
          return EINVAL;
        }
        s->entry.refs.fetch_add(1, std::memory_order_relaxed);
        *out = &s->lm;
        *slot = s;
        return 0;
      }
      if (waits_on_itself(s)) return cycle();
      this_thread.waiting_for = s;
      changed_.wait(lock);
      this_thread.waiting_for = nullptr;
    }
    s->phase = module_slot::loading;
    s->owner = &this_thread;
  }
  int err = build(s, kind);
  {
    std::lock_guard<std::mutex> lock(mu);
    s->owner = nullptr;
    if (err) {
      s->phase = module_slot::absent;
    } else {
      s->phase = module_slot::loaded;
      live_.insert(&s->lm);
      s->entry.refs.store(1, std::memory_order_release);
      *out = &s->lm;
      *slot = s;
    }
  }
  changed_.notify_all();
  return err;
}

int registry::unload(loaded_module* m) {
  std::lock_guard<std::mutex> lock(mu);
  // Only modules this host loaded, so that a stray pointer is refused, not followed.
  if (!live_.count(m)) return EINVAL;
  return let_go(entry_of(m)) ? 0 : EINVAL;
}

void registry::drop(loaded_module* m) { let_go(entry_of(m)); }

int registry::open_scheme(const char* name, loaded_module** out) {
  thread_opens& t = this_opens;
  if (t.load_depth == 0 && t.reason_written) {
    open_reason.clear();
    t.reason_written = false;
  }
  if (name)
    if (module_slot* s = cached(t, name); s && try_take(s)) {
      *out = &s->lm;
      return 0;
    }
  resolved_name r;
  if (int err = resolve(name, &r)) return err;
  loaded_module* m = nullptr;
  module_slot* s = nullptr;
  if (int err = load(r.file_name, nullptr, 0, &m, &s)) return err;
  if (m->record->kind == MODULE_KIND_CCS) {
    // A table set reads and writes as its codes, through the table-driven scheme.
    loaded_module* direct = nullptr;
    int err = load("_direct_ccs", r.file_name.c_str(), MODULE_KIND_CES, &direct, &s);
    drop(m);
    if (err) return err;
    m = direct;
  }
  remember(name, s);
  *out = m;
  return 0;
}

size_t registry::release_unused() {
  size_t released = 0;
  // A round releases the modules no one holds; what they needed may be free only then.
  for (;;) {
    std::vector<module_slot*> round;
    {
      std::lock_guard<std::mutex> lock(mu);
      for (auto& [key, s] : slots_) {
        int zero = 0;
        if (s->phase != module_slot::loaded ||
            !s->entry.refs.compare_exchange_strong(zero, -1, std::memory_order_acquire))
          continue;
        s->phase = module_slot::releasing;
        s->owner = &this_thread;
        live_.erase(&s->lm);
        round.push_back(s);
      }
    }
    if (round.empty()) return released;
    for (module_slot* s : round) {
      forget_pairs(&s->lm);  // no converter holds it, so none reads its pairs' maps
      undo(s);
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      for (module_slot* s : round) {
        s->phase = module_slot::absent;
        s->owner = nullptr;
      }
    }
    changed_.notify_all();
    released += round.size();
  }
}

int registry::listing(std::map<std::string, std::vector<std::string>>* out) {
  std::lock_guard<std::mutex> lock(mu);
  scan_folders();
  folders_.list();
  if (folders_.unreadable.size() == folders_.folders.size()) {
    this_opens.reason_written = true;
    const auto& [dir, err] = folders_.unreadable.front();
    open_reason = "module folder " + dir + " cannot be read: " + std::strerror(err);
    return ENOENT;
  }
  for (const auto& [low, m] : folders_.files)
    if (m.name[0] != '_') (*out)[std::string(m.name)].assign(m.names.begin(), m.names.end());
  for (size_t i = 0; i < alias_count; ++i) {
    auto m = folders_.files.find(lower(alias_table[i].module));
    if (m != folders_.files.end() && m->second.name[0] != '_')
      (*out)[std::string(m->second.name)].push_back(alias_table[i].name);
  }
  return 0;
}

int registry::describe(const char* requested, const char** family, const char** title) {
  resolved_name r;
  if (int err = resolve(requested, &r)) return err;
  std::lock_guard<std::mutex> lock(mu);
  auto f = folders_.files.find(lower(r.file_name));
  if (f == folders_.files.end()) return ENOENT;
  // Stable, and each ends at a NUL: the folders and their indexes are read once.
  if (family) *family = f->second.family.empty() ? "" : f->second.family.data();
  if (title) *title = f->second.title.empty() ? "" : f->second.title.data();
  return 0;
}

size_t registry::loaded_count() {
  std::lock_guard<std::mutex> lock(mu);
  return live_.size();
}

// Unloading the library (dlclose, or the end of the process) releases the modules no one
// holds: their code calls into this library and must not outlive it.
__attribute__((destructor)) void release_at_unload() { registry::get().release_unused(); }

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

QEL_API size_t qel_iconv_release_modules(void) { return registry::get().release_unused(); }

QEL_API const char* qel_iconv_open_reason(void) {
  return qel::host::open_reason.empty() ? nullptr : qel::host::open_reason.c_str();
}

}  // extern "C"
