// SPDX-License-Identifier: MIT
// Which loop a converter runs: the first row of the fast paths (paths/) for its pair, else the
// generic steps of its two schemes (loop.hpp).
#include <string_view>

#include "codecs.hpp"
#include "converter.hpp"
#include "instance.hpp"
#include "loop.hpp"
#include "pairs.hpp"
#include "paths/dbcs_to_wide.hpp"
#include "paths/table8_to_table8.hpp"
#include "paths/table8_to_utf7.hpp"
#include "paths/table8_to_utf8.hpp"
#include "paths/table8_wide.hpp"
#include "paths/ucs2_to_utf7.hpp"
#include "paths/utf7_to_table8.hpp"
#include "paths/utf7_to_ucs2.hpp"
#include "paths/utf8_to_dbcs.hpp"
#include "paths/utf8_to_table8.hpp"
#include "paths/utf8_to_wide.hpp"
#include "paths/wide_to_dbcs.hpp"
#include "paths/wide_to_utf8.hpp"

namespace qel::host {

namespace {

// The Unicode form a scheme's record names itself as (forms.hpp), taken as that form only
// with the slots such a form has: its own, not an engine's of the host.
codec form_codec(const ces_instance* ces, ucs_units::form* units) {
  // The record is asked for its names through the `names` slot, which takes a non-const instance,
  // hence the cast. Only the first name is looked up; no list, an empty list and a name that
  // `find` does not know all end as `codec::other`, which the generic steps can still run.
  const scheme_ops* ops = ops_of(ces);
  const char* const* names = ops->names(const_cast<ces_instance*>(ces));
  const unicode_forms::entry* e = names && names[0] ? unicode_forms::find(names[0]) : nullptr;
  if (!e) return codec::other;
  switch (e->kind) {
    case unicode_forms::utf8:
      return codec::utf8;
    case unicode_forms::utf7:
      return codec::utf7;
    case unicode_forms::utf16:
      // `units` is optional and is written only for the UTF-16 and UCS kinds. For every other
      // result the caller's value stays as it was, so `make_setup` starts from zeroed forms.
      if (units) *units = e->units;
      return e->marked ? codec::utf16 : codec::utf16_units;
    case unicode_forms::ucs:
      if (units) *units = e->units;
      // An unmarked form of any width is `units`, because its width travels in `*units`. Only a
      // marked one is split by width: 4 bytes gives `ucs4`, anything else `ucs2`. An unmarked
      // entry with 4-byte units therefore comes back as `units`, not `ucs4`.
      if (!e->marked) return codec::units;
      return e->units.bytes == 4 ? codec::ucs4 : codec::ucs2;
    default:
      return codec::other;
  }
}

}  // namespace

// Classifies one side by identity, in a fixed order: a directly read table first, then the engine
// functions found in the scheme's slots, and the record's name last. The first match wins, so a
// scheme that uses a known engine is never judged by its name.
codec codec_of(const ces_instance* ces, ucs_units::form* units) {
  // A table set read directly (_direct_ccs): the instance's state is its table module's
  // table.
  const loaded_module* table = ces->module->table_module;
  // The cast below relies on this whole test: the module's record must be a CCS and the state must
  // be that record's body itself. Sets of up to 8 code bits, 7-bit ones included, become `table8`,
  // so loops for `table8` must handle a 7-bit table too, as `table8_to_utf7` does with its limit
  // of 0x80. A wider table returns `other` at once and never reaches the engine tests.
  if (table && table->record->kind == MODULE_KIND_CCS && ces->state == table->record->body)
    return static_cast<const charset_table*>(ces->state)->code_bits <= 8 ? codec::table8
                                                                         : codec::other;
  // The engines serve any scheme that puts them in its slots.
  const scheme_ops* ops = ops_of(ces);
  // Engines are recognised by the address of their function. For this one and the next the decode
  // slot alone decides; the engines further down must match in both slots, and a scheme with only
  // one of the two goes on to the later tests.
  if (ops->decode == qel_iconv_euc_convert_to_ucs) return codec::euc;
  if (ops->decode == qel_iconv_iso2022_convert_to_ucs) return codec::iso2022;
  // The composing encoder holds a base in the engine's block; the steps leave everything to
  // it while one is held, and the bases always.
  if (ops->decode == qel_iconv_leadtrail_convert_to_ucs &&
      ops->encode == qel_iconv_leadtrail_convert_from_ucs)
    return codec::leadtrail;
  // gb18030 and gbk keep the lead/trail engine's state; its steps leave the four-byte codes
  // (and U+E5E5, which has no two-byte code) to the slots.
  if (ops->decode == qel_iconv_gb18030_convert_to_ucs &&
      ops->encode == qel_iconv_gb18030_convert_from_ucs)
    return codec::leadtrail;
  if (ops->decode == qel_iconv_sosi_convert_to_ucs &&
      ops->encode == qel_iconv_sosi_convert_from_ucs)
    return codec::sosi;
  // The only route on which `units` can be filled in; the returns above leave it untouched.
  return form_codec(ces, units);
}

namespace {

// A pair's fast path: its loop, and the maps it builds on the pair's first open (or none);
// a build that gives no maps declines the pair, which then takes the next row or the steps.
struct path_row {
  // Compared for equality with what `codec_of` returned for each side. No row names `other`,
  // `iso2022` or `sosi`, so a pair with one of those on either side always gets the generic steps.
  codec from, to;
  // The loop casts `cd->maps` to the type its own path builds, without a check (see
  // `byte_map_of`), so `run` and `build` in a row must belong to the same path.
  run_fn run;
  // Null means the loop needs no maps and the row is taken as soon as the pair matches. Otherwise
  // it is called while `shared_setup` holds `pairs_mu`, so it must not open another converter
  // through `pick_run`: that would lock the same mutex twice in one thread.
  std::unique_ptr<path_maps> (*build)(const qel_iconv_converter*);
};

using namespace paths;

// Scanned from the top on a pair's first open only, so its length costs a warm open nothing. Each
// pair has one row at present; if a second is added, the earlier one is tried first and the later
// one serves as its fallback. Where a path takes a codec as template argument, it must equal the
// codec in the row, since the loop derives its unit order from it. The first row differs from the
// rest: it is the step loop with a bulk copy run before each character.
constexpr path_row fast_paths[] = {
    {codec::table8, codec::table8, run_steps<dec_table8, enc_table8, table8_to_table8>,
     table8_to_table8::build},
    {codec::table8, codec::utf8, run_path<table8_to_utf8>, table8_to_utf8::build},
    {codec::utf8, codec::table8, run_path<utf8_to_table8>, utf8_to_table8::build},
    {codec::table8, codec::utf7, run_path<table8_to_utf7>, table8_to_utf7::build},
    {codec::utf7, codec::table8, run_path<utf7_to_table8>, utf7_to_table8::build},
    {codec::utf8, codec::euc, run_path<utf8_to_dbcs<enc_euc>>, utf8_to_dbcs<enc_euc>::build},
    {codec::utf8, codec::leadtrail, run_path<utf8_to_dbcs<enc_leadtrail>>,
     utf8_to_dbcs<enc_leadtrail>::build},
    {codec::ucs2, codec::euc, run_path<wide_to_dbcs<codec::ucs2, dec_ucs2, enc_euc>>,
     wide_to_dbcs<codec::ucs2, dec_ucs2, enc_euc>::build},
    {codec::ucs2, codec::leadtrail, run_path<wide_to_dbcs<codec::ucs2, dec_ucs2, enc_leadtrail>>,
     wide_to_dbcs<codec::ucs2, dec_ucs2, enc_leadtrail>::build},
    {codec::utf16, codec::euc, run_path<wide_to_dbcs<codec::utf16, dec_other, enc_euc>>,
     wide_to_dbcs<codec::utf16, dec_other, enc_euc>::build},
    {codec::utf16, codec::leadtrail, run_path<wide_to_dbcs<codec::utf16, dec_other, enc_leadtrail>>,
     wide_to_dbcs<codec::utf16, dec_other, enc_leadtrail>::build},
    {codec::utf16_units, codec::euc, run_path<wide_to_dbcs<codec::utf16_units, dec_other, enc_euc>>,
     wide_to_dbcs<codec::utf16_units, dec_other, enc_euc>::build},
    {codec::utf16_units, codec::leadtrail,
     run_path<wide_to_dbcs<codec::utf16_units, dec_other, enc_leadtrail>>,
     wide_to_dbcs<codec::utf16_units, dec_other, enc_leadtrail>::build},
    {codec::units, codec::euc, run_path<wide_to_dbcs<codec::units, dec_units, enc_euc>>,
     wide_to_dbcs<codec::units, dec_units, enc_euc>::build},
    {codec::units, codec::leadtrail, run_path<wide_to_dbcs<codec::units, dec_units, enc_leadtrail>>,
     wide_to_dbcs<codec::units, dec_units, enc_leadtrail>::build},
    {codec::ucs4, codec::euc, run_path<wide_to_dbcs<codec::ucs4, dec_ucs4, enc_euc>>,
     wide_to_dbcs<codec::ucs4, dec_ucs4, enc_euc>::build},
    {codec::ucs4, codec::leadtrail, run_path<wide_to_dbcs<codec::ucs4, dec_ucs4, enc_leadtrail>>,
     wide_to_dbcs<codec::ucs4, dec_ucs4, enc_leadtrail>::build},
    {codec::euc, codec::ucs2, run_path<dbcs_to_wide<dec_euc, codec::ucs2, enc_ucs2>>, nullptr},
    {codec::euc, codec::utf16, run_path<dbcs_to_wide<dec_euc, codec::utf16, enc_other>>, nullptr},
    {codec::euc, codec::utf16_units, run_path<dbcs_to_wide<dec_euc, codec::utf16_units, enc_other>>,
     nullptr},
    {codec::euc, codec::units, run_path<dbcs_to_wide<dec_euc, codec::units, enc_units>>, nullptr},
    {codec::euc, codec::ucs4, run_path<dbcs_to_wide<dec_euc, codec::ucs4, enc_ucs4>>, nullptr},
    {codec::leadtrail, codec::ucs2,
     run_path<dbcs_to_wide<leadtrail::dec_leadtrail, codec::ucs2, enc_ucs2>>, nullptr},
    {codec::leadtrail, codec::utf16,
     run_path<dbcs_to_wide<leadtrail::dec_leadtrail, codec::utf16, enc_other>>, nullptr},
    {codec::leadtrail, codec::utf16_units,
     run_path<dbcs_to_wide<leadtrail::dec_leadtrail, codec::utf16_units, enc_other>>, nullptr},
    {codec::leadtrail, codec::units,
     run_path<dbcs_to_wide<leadtrail::dec_leadtrail, codec::units, enc_units>>, nullptr},
    {codec::leadtrail, codec::ucs4,
     run_path<dbcs_to_wide<leadtrail::dec_leadtrail, codec::ucs4, enc_ucs4>>, nullptr},
    {codec::ucs2, codec::utf7, run_path<ucs2_to_utf7>, ucs2_to_utf7::build},
    {codec::utf7, codec::ucs2, run_path<utf7_to_ucs2>, utf7_to_ucs2::build},
    {codec::utf8, codec::utf16, run_path<utf8_to_wide<codec::utf16, enc_other>>, nullptr},
    {codec::utf8, codec::utf16_units, run_path<utf8_to_wide<codec::utf16_units, enc_other>>,
     nullptr},
    {codec::utf8, codec::ucs2, run_path<utf8_to_wide<codec::ucs2, enc_ucs2>>, nullptr},
    {codec::utf8, codec::ucs4, run_path<utf8_to_wide<codec::ucs4, enc_ucs4>>, nullptr},
    {codec::utf8, codec::units, run_path<utf8_to_wide<codec::units, enc_units>>, nullptr},
    {codec::utf16, codec::utf8, run_path<wide_to_utf8<codec::utf16, dec_other>>, nullptr},
    {codec::utf16_units, codec::utf8, run_path<wide_to_utf8<codec::utf16_units, dec_other>>,
     nullptr},
    {codec::ucs2, codec::utf8, run_path<wide_to_utf8<codec::ucs2, dec_ucs2>>, nullptr},
    {codec::ucs4, codec::utf8, run_path<wide_to_utf8<codec::ucs4, dec_ucs4>>, nullptr},
    {codec::units, codec::utf8, run_path<wide_to_utf8<codec::units, dec_units>>, nullptr},
    {codec::table8, codec::utf16, run_path<table8_to_wide<codec::utf16, enc_other>>,
     table8_to_wide<codec::utf16, enc_other>::build},
    {codec::table8, codec::utf16_units, run_path<table8_to_wide<codec::utf16_units, enc_other>>,
     table8_to_wide<codec::utf16_units, enc_other>::build},
    {codec::table8, codec::ucs2, run_path<table8_to_wide<codec::ucs2, enc_ucs2>>,
     table8_to_wide<codec::ucs2, enc_ucs2>::build},
    {codec::table8, codec::ucs4, run_path<table8_to_wide<codec::ucs4, enc_ucs4>>,
     table8_to_wide<codec::ucs4, enc_ucs4>::build},
    {codec::table8, codec::units, run_path<table8_to_wide<codec::units, enc_units>>,
     table8_to_wide<codec::units, enc_units>::build},
    {codec::utf16, codec::table8, run_path<wide_to_table8<codec::utf16, dec_other>>,
     wide_to_table8<codec::utf16, dec_other>::build},
    {codec::utf16_units, codec::table8, run_path<wide_to_table8<codec::utf16_units, dec_other>>,
     wide_to_table8<codec::utf16_units, dec_other>::build},
    {codec::ucs2, codec::table8, run_path<wide_to_table8<codec::ucs2, dec_ucs2>>,
     wide_to_table8<codec::ucs2, dec_ucs2>::build},
    {codec::ucs4, codec::table8, run_path<wide_to_table8<codec::ucs4, dec_ucs4>>,
     wide_to_table8<codec::ucs4, dec_ucs4>::build},
    {codec::units, codec::table8, run_path<wide_to_table8<codec::units, dec_units>>,
     wide_to_table8<codec::units, dec_units>::build},
};

// Second half of the choice: the decoder is already fixed as the type `D`, and the run-time `to`
// selects the encoder type. Each result is a separate instantiation of `run_steps`, so 11 decoders
// by 11 encoders make 121 loops, and a new step type adds a whole row or column of them.
template <class D>
run_fn generic_for(codec to) {
  switch (to) {
    case codec::table8:
      return run_steps<D, enc_table8>;
    case codec::utf8:
      return run_steps<D, enc_utf8>;
    case codec::ucs2:
      return run_steps<D, enc_ucs2>;
    case codec::ucs4:
      return run_steps<D, enc_ucs4>;
    case codec::units:
      return run_steps<D, enc_units>;
    case codec::utf7:
      return run_steps<D, enc_utf7>;
    case codec::euc:
      return run_steps<D, enc_euc>;
    case codec::iso2022:
      return run_steps<D, enc_iso2022>;
    case codec::leadtrail:
      return run_steps<D, enc_leadtrail>;
    case codec::sosi:
      return run_steps<D, enc_sosi>;
    // These three share `enc_other`. They are listed instead of covered by a `default`, so a
    // compiler that checks switches over enums can report a codec added without a case.
    case codec::other:
    case codec::utf16:
    case codec::utf16_units:
      break;
  }
  return run_steps<D, enc_other>;
}

// First half of the choice: turns `from` into a decoder type and hands `to` on. For example,
// `iso2022` to `utf16` goes through `generic_for<dec_iso2022>` and ends as `run_steps<dec_iso2022,
// enc_other>`. Every combination yields a loop, so the result is never null.
run_fn generic(codec from, codec to) {
  switch (from) {
    case codec::table8:
      return generic_for<dec_table8>(to);
    case codec::utf8:
      return generic_for<dec_utf8>(to);
    case codec::ucs2:
      return generic_for<dec_ucs2>(to);
    case codec::ucs4:
      return generic_for<dec_ucs4>(to);
    case codec::units:
      return generic_for<dec_units>(to);
    case codec::utf7:
      return generic_for<dec_utf7>(to);
    case codec::euc:
      return generic_for<dec_euc>(to);
    case codec::iso2022:
      return generic_for<dec_iso2022>(to);
    case codec::leadtrail:
      return generic_for<dec_leadtrail>(to);
    case codec::sosi:
      return generic_for<dec_sosi>(to);
    // As on the encoding side, these fall out of the switch to the decoder for `other`.
    case codec::other:
    case codec::utf16:
    case codec::utf16_units:
      break;
  }
  return generic_for<dec_other>(to);
}

// A pair's set-up depends on its two modules only: their records and their tables.
pair_setup make_setup(const qel_iconv_converter* cd, std::unique_ptr<path_maps>& owned) {
  // The result is kept in the pair's node and reused by later converters of the same two modules,
  // so nothing that belongs to this `cd` alone may be stored in it.
  pair_setup s;
  const codec from = codec_of(cd->from, &s.from_units), to = codec_of(cd->to, &s.to_units);
  for (const path_row& row : fast_paths) {
    if (row.from != from || row.to != to) continue;
    // The assignment inside the test hands the maps to the pair's node through `owned`. A build
    // that declines leaves `owned` null, so the next row or the generic steps start without
    // leftovers. With no `build`, the test stops early and `owned` keeps the null it came with.
    if (row.build && !(owned = row.build(cd))) continue;  // the path declines the pair
    // A borrowed pointer: the node's `maps` owns the object and `forget_pairs` frees it. It is
    // null for a row without a build.
    s.maps = owned.get();
    s.run = row.run;
    return s;
  }
  // Reached when no row matches or every matching one declined, with `s.maps` still null. A
  // `table8` to `utf8` pair whose build declines ends here as `run_steps<dec_table8, enc_utf8>`.
  s.run = generic(from, to);
  return s;
}

}  // namespace

// Needs `cd->from` and `cd->to` in place, with their modules and states, because both the lookup
// and the builds read them. The first open of a pair runs `make_setup`; later ones find the
// finished set-up.
void pick_run(qel_iconv_converter* cd) {
  const pair_setup& s = shared_setup(cd, make_setup);
  // The four fields are copied from one set-up and belong together: the loop trusts the maps and
  // unit forms to be those it was chosen with. After this the converter no longer needs the node
  // itself, but `cd->maps` still points into memory the node owns, so it is valid only while both
  // modules are held.
  cd->run = s.run;
  cd->from_units = s.from_units;
  cd->to_units = s.to_units;
  cd->maps = s.maps;
}

}  // namespace qel::host
