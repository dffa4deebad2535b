/* SPDX-License-Identifier: MIT */
/* The one-byte sets as two tables, read once from the library's per-character API.
 *
 * A module whose scheme answers width 1 reads and writes every character as one byte on its
 * own: its whole mapping is what the module's decode says for each of the 256 bytes and its
 * encode for each BMP value. Looking those up in the extension spares a converter call per
 * piece and the UCS-2 step between, the costs that made Python's own charmap codecs the
 * faster ones. The tables are made once per module and kept for the process. */
#include <string.h>

#include "qelpy.h"

struct cached {
  struct cached* next;
  char* module;
  struct qp_table8* table; /* NULL: not a one-byte set */
};

static struct cached* cache; /* guarded by the GIL */

static struct qp_table8* build(const char* module) {
  struct qel_ces* ces;
  if (qel_iconv_ces_open(module, &ces)) return NULL;
  struct qp_table8* t = NULL;
  if (qel_iconv_ces_width(ces) != 1 || !(t = PyMem_Calloc(1, sizeof *t))) {
    qel_iconv_ces_close(ces);
    return NULL;
  }
  for (unsigned b = 0; b < 256; ++b) {
    unsigned char byte = (unsigned char)b;
    const unsigned char* p = &byte;
    uint32_t left = 1;
    qel_iconv_ces_reset(ces);
    uint32_t u = qel_iconv_ces_decode(ces, &p, &left);
    int ok = left == 0 && u < 0xFFFE;
    t->to_ucs[b] = ok ? (uint16_t)u : QP_UNMAPPED;
    t->cls[b] = !ok ? QP_CLS_BAD : u >= 0x100 ? QP_CLS_WIDE : u >= 0x80 ? QP_CLS_LATIN1 : 0;
    t->both[b] = t->to_ucs[b] | (uint32_t)t->cls[b] << 16;
  }
  for (uint32_t u = 0; u < 0xFFFE; ++u) {
    unsigned char byte[4];
    unsigned char* o = byte;
    uint32_t room = sizeof byte;
    qel_iconv_ces_reset(ces);
    if (qel_iconv_ces_encode(ces, u, &o, &room) != 1 || o - byte != 1) continue;
    uint16_t** page = &t->from_ucs[u >> 8];
    if (!*page) {
      *page = PyMem_Malloc(256 * sizeof **page);
      if (!*page) break;
      for (int i = 0; i < 256; ++i) (*page)[i] = QP_UNMAPPED;
    }
    (*page)[u & 0xFF] = byte[0];
  }
  qel_iconv_ces_close(ces);
  return t;
}

const struct qp_table8* qp_table8_get(const char* module) {
  for (struct cached* c = cache; c; c = c->next)
    if (!strcmp(c->module, module)) return c->table;
  struct cached* c = PyMem_Malloc(sizeof *c);
  if (!c) return NULL;
  c->module = PyMem_Malloc(strlen(module) + 1);
  if (!c->module) {
    PyMem_Free(c);
    return NULL;
  }
  strcpy(c->module, module);
  c->table = build(module);
  c->next = cache;
  cache = c;
  return c->table;
}
