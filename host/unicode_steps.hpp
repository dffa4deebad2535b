// SPDX-License-Identifier: MIT
// The converter's inline steps for the Unicode forms: the regular cases of the forms'
// shared code (common/qeliconv/forms/), which the forms' modules run in their slots too, with
// the state a step keeps in registers while the loop runs.
#ifndef QELICONV_HOST_UNICODE_STEPS_HPP
#define QELICONV_HOST_UNICODE_STEPS_HPP

#include <qeliconv/module.h>

#include <cstddef>
#include <cstdint>
#include <qeliconv/forms/forms.hpp>
#include <qeliconv/forms/utf7_runs.hpp>
#include <qeliconv/forms/utf8.hpp>

#include "step.hpp"

namespace qel::host {

struct dec_utf8 : stateless {
  explicit dec_utf8(ces_instance*) {}
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    return utf8::read_regular(p, left, u);
  }
};

struct enc_utf8 : stateless {
  explicit enc_utf8(ces_instance*) {}
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    return utf8::write<2>(u, o, room);
  }
};

// The marked UCS forms (iso-10646-ucs-2, iso-10646-ucs-4, utf-32): their int32 state, read
// once, and their range. The steps here never change the state (the marks and the first
// character are the module's), so it is read again only after the module ran.
struct ucs_state : stateless {
  explicit ucs_state(const side& s)
      : state(static_cast<const int32_t*>(s.ces->state)), range(s.units.range) {
    sync_in();
  }
  void sync_in() { value = *state; }
  const int32_t* state;
  uint8_t range;
  int32_t value = 0;
};

// The state is 0 at the start of the text (the module's, since a mark may stand there), 1
// high byte first, 2 low first.
struct dec_ucs2 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (value == 0) return false;  // where a mark may stand
    return ucs_units::read<2>(p, left, value == ucs_units::low_first, range, u);
  }
};

struct dec_ucs4 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    if (value == 0) return false;  // where a mark may stand
    return ucs_units::read<4>(p, left, value == ucs_units::low_first, range, u);
  }
};

// After its first character (mark written) a UCS encoder's state is the order it writes:
// 1 high byte first (iso-10646-ucs-2, iso-10646-ucs-4), 2 low first (utf-32, ucs-2-marked
// on a little-endian machine).
struct enc_ucs2 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (value == 0) return 2;
    return ucs_units::write<2, 2>(u, o, room, value == ucs_units::low_first, range);
  }
};

struct enc_ucs4 : ucs_state {
  using ucs_state::ucs_state;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (value == 0) return 2;
    return ucs_units::write<4, 2>(u, o, room, value == ucs_units::low_first, range);
  }
};

// The unmarked fixed-width forms (ucs-2be/le, ucs-4be/le, utf-32be/le, wchar_t): a unit the
// form carries, in its order; everything else is the module's.
struct units_form : stateless {
  explicit units_form(const side& s) : f(s.units) {}
  ucs_units::form f;
};

struct dec_units : units_form {
  using units_form::units_form;
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    return f.bytes == 2 ? ucs_units::read<2>(p, left, f.low_first, f.range, u)
                        : ucs_units::read<4>(p, left, f.low_first, f.range, u);
  }
};

struct enc_units : units_form {
  using units_form::units_form;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    return f.bytes == 2 ? ucs_units::write<2, 2>(u, o, room, f.low_first, f.range)
                        : ucs_units::write<4, 2>(u, o, room, f.low_first, f.range);
  }
};

// UTF-7's run state (forms/utf7_runs.hpp), kept in registers while the loop runs, out of
// reach of the bytes it writes; stored back before the module is called and at the end.
struct utf7_registers {
  explicit utf7_registers(ces_instance* ces) : st(static_cast<utf7::run_state*>(ces->state)) {
    sync_in();
  }
  void sync_in() { run = *st; }
  void sync_out() { *st = run; }
  bool outside_run() const { return run.phase == 0; }
  utf7::run_state* st;
  utf7::run_state run{};
};

// Direct bytes, "+-" and the groups of a run are read here; a run-ending "-", a run ending
// with padding bits that are not zero, invalid bytes and groups, surrogates, the two special
// values and input that ends too early are the module's. A character read here changes the
// state, which undo() gives back when the character is not written.
struct dec_utf7 : utf7_registers {
  using utf7_registers::utf7_registers;
  static bool plain(utf7::cls k) {
    return k == utf7::direct || k == utf7::digit || k == utf7::minus;
  }
  QEL_INLINE bool step(const unsigned char*& p, size_t& left, uint32_t& u) {
    const utf7::cls k = utf7::read_class(p[0]);
    saved = run;
    size_t used;
    if (run.phase == 0) {
      if (plain(k)) {
        u = p[0];
        used = 1;
      } else if (k == utf7::plus && left >= 2 && utf7::read_class(p[1]) == utf7::minus) {
        u = '+';
        used = 2;
      } else if (k == utf7::plus && left >= 4 && utf7::read_unit(utf7::rfc2152, run, p + 1, u)) {
        used = 4;
      } else {
        return false;
      }
    } else if (k == utf7::direct) {  // ends the run and is itself, if its padding is zero
      if (!utf7::padding_clear(run)) return false;
      run.phase = 0;
      u = p[0];
      used = 1;
    } else if (k == utf7::digit || k == utf7::plus) {
      used = run.phase == 3 ? 2 : 3;
      if (left < used || !utf7::read_unit(utf7::rfc2152, run, p, u)) return false;
    } else {  // a run-ending "-" is state only: the module's
      return false;
    }
    p += used;
    left -= used;
    return true;
  }
  void undo() { run = saved; }
  utf7::run_state saved{};
};

// The UTF-7 writer, all of it but the flush and surrogate pairs: the runs' digits, their
// ends, "+-".
struct enc_utf7 : utf7_registers {
  using utf7_registers::utf7_registers;
  QEL_INLINE int step(uint32_t u, unsigned char*& o, size_t& room) {
    if (u >= 0xFFFE || u - 0xD800 < 0x800) return 2;
    const utf7::cls k = utf7::write_class(u);
    if (run.phase == 0) {
      if (k == utf7::encoded) {
        if (room < 3) return 0;
        o[0] = '+';
        o = utf7::put_digits(utf7::rfc2152, run, u, o + 1);
        room -= 3;
        return 1;
      }
      if (k == utf7::plus) {
        if (room < 2) return 0;
        o[0] = '+';
        o[1] = '-';
        o += 2;
        room -= 2;
        return 1;
      }
      if (room < 1) return 0;
      *o++ = static_cast<unsigned char>(u);
      --room;
      return 1;
    }
    const size_t carried = run.phase >= 2;
    if (k == utf7::encoded || k == utf7::plus) {
      if (room < carried + 2) return 0;
      o = utf7::put_digits(utf7::rfc2152, run, u, o);
      room -= carried + 2;
      return 1;
    }
    const size_t dash = k != utf7::direct;  // a digit or "-" after a run needs the "-"
    const size_t need = carried + dash + 1;
    if (room < need) return 0;
    unsigned char* w = o;
    if (carried) *w++ = static_cast<unsigned char>(utf7::alphabet[run.carry & 0x3F]);
    if (dash) *w++ = '-';
    *w = static_cast<unsigned char>(u);
    run.phase = 0;
    o += need;
    room -= need;
    return 1;
  }
};

}  // namespace qel::host

#endif
