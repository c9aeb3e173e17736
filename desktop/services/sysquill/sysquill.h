/* sysquill: texts describing the machine, for the desktop program's reports and pages.
 *
 * Buffer contract: every call that takes a buffer fills it with zero-terminated texts and
 * never writes past the size named here. List calls write one text per fixed-size slot,
 * at most SYSQUILL_MAX_ITEMS; a slot whose first byte is zero ends the list. Callers
 * clear list buffers before the call; return values carry no meaning for them.
 * sysquill_init() is called once before anything else. Texts are UTF-8.
 */
#ifndef SYSQUILL_H
#define SYSQUILL_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SYSQUILL_TEXT_SIZE = 250,        /* OS version, mainboard, computer model */
    SYSQUILL_LIST_SIZE = 8192,       /* processors, disks, display adapters */
    SYSQUILL_LIST_SLOT = 1024,
    SYSQUILL_MEMORY_SIZE = 512,      /* memory modules */
    SYSQUILL_MEMORY_SLOT = 64,
    SYSQUILL_MAX_ITEMS = 8
};

int sysquill_init(void);                         /* ordinal 1 */
int sysquill_os_version(char *buf);              /* ordinal 2, SYSQUILL_TEXT_SIZE */
int sysquill_mainboard(char *buf);               /* ordinal 3, SYSQUILL_TEXT_SIZE */
int sysquill_computer_model(char *buf);          /* ordinal 4, SYSQUILL_TEXT_SIZE */
int sysquill_processors(char *buf);              /* ordinal 10, SYSQUILL_LIST_SIZE */
int sysquill_memory_modules(char *buf);          /* ordinal 11, SYSQUILL_MEMORY_SIZE */
int sysquill_disks(char *buf);                   /* ordinal 12, SYSQUILL_LIST_SIZE */
int sysquill_display_adapters(char *buf);        /* ordinal 13, SYSQUILL_LIST_SIZE */

/* Facts for a result's reproduction block. A count or size the machine does not expose
 * is 0, a text is empty: callers report those as not available. */
typedef struct {
    int physical_cores;              /* distinct (package, core) pairs */
    int logical_cores;               /* processors listed */
    unsigned long long mem_total;    /* bytes */
    unsigned long long mem_available;
} sysquill_machine;
int sysquill_machine_counts(sysquill_machine *out);
int sysquill_kernel(char *buf);        /* SYSQUILL_TEXT_SIZE: kernel release */
int sysquill_cpu_governor(char *buf);  /* SYSQUILL_TEXT_SIZE: frequency governor of the first processor */
int sysquill_power_source(char *buf);  /* SYSQUILL_TEXT_SIZE: "AC", "battery" or empty */

/* Package energy counters of the powercap zones (top-level zones only, so packages are not
 * counted twice with their sub-zones); returns how many were written, at most max. */
typedef struct {
    char name[64];                   /* zone name, e.g. "package-0" */
    unsigned long long energy_uj;    /* counter now */
    unsigned long long max_range_uj; /* where the counter wraps to 0 */
} sysquill_energy_counter;
int sysquill_energy_counters(sysquill_energy_counter *out, int max);

/* Reads /proc, /sys and /etc below root instead of "/" (tests); NULL restores "/". */
void sysquill_set_root(const char *root);

#ifdef __cplusplus
}
#endif

#endif
