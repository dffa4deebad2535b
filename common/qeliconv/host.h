/* Functions of the host library that modules call or put in their records. */
#ifndef QELICONV_HOST_H
#define QELICONV_HOST_H

#include <qeliconv/module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* on_event of every module without events of its own: accepts all, does nothing. */
QEL_API int qel_iconv_mod_noevent(struct loaded_module* module, int event, void* context);

/* Loads module `name` of `kind` (for a table module: MODULE_KIND_CCS) and sets *out to
 * it. 0 or an errno value; `context` is the one the event function received. */
QEL_API int qel_iconv_mod_load(const char* name, int kind, int flags, struct loaded_module** out,
                       void* context);
/* Releases a module that qel_iconv_mod_load gave. 0 or an errno value. */
QEL_API int qel_iconv_mod_unload(struct loaded_module* module, void* context);

/* Generic slots. open gives `state` a zeroed private block of at least 8 bytes, reset
 * zeroes it, close frees it. */
QEL_API int qel_iconv_ces_open_func(struct ces_instance* ces, const void* arg);
QEL_API int qel_iconv_ces_close_func(struct ces_instance* ces);
QEL_API void qel_iconv_ces_reset_func(struct ces_instance* ces);
QEL_API void qel_iconv_ces_no_func(struct ces_instance* ces);
QEL_API int qel_iconv_ces_zero(struct ces_instance* ces);
QEL_API int qel_iconv_ces_nbits7(struct ces_instance* ces);
QEL_API int qel_iconv_ces_nbits8(struct ces_instance* ces);

#ifdef __cplusplus
}
#endif

#endif
