/*
 * qemu-user TCG plug-in: counts the guest instructions executed between the
 * count marks of benchmarks/qemu/CountMarkers.h (system call 0x5653 with
 * argument 1 = begin, 0 = end; the end mark's second argument is the frames
 * the marked call processed), per thread, and prints the total when the
 * guest exits:
 *
 *   vsb-count instructions=N frames=F windows=W per-frame=N/F
 *
 * Arguments (-plugin libvsb_insn_count.so,out=FILE,profile=FILE):
 *   out=FILE      write that line to FILE instead of stderr
 *   profile=FILE  also write, for every translated block that ran inside a
 *                 window, "vaddr instructions executions" (one line each; a
 *                 block translated twice appears twice)
 *
 * Blocks are counted whole when they start: qemu ends a translated block at
 * every system call, so a begin mark's block lies wholly before the window
 * and an end mark's block wholly inside it.
 *
 * qemu's plug-in header is not packaged, so the few declarations of plug-in
 * API version 1 that are used are written out here.
 */
#include <inttypes.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- qemu plug-in API, version 1 (qemu 7.2) ---- */
#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))
typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t; /* not read */
struct qemu_plugin_tb;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num,
                                              uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);
QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;
/* ---- end of the API ---- */

enum { kMarkSyscall = 0x5653, kMarkBegin = 1, kMarkEnd = 0, kMaxThreads = 1024 };

/* One translated block. Blocks are never freed: the list is the profile. */
struct Block {
    uint64_t vaddr;
    uint64_t insns;
    uint64_t executions; /* inside a window */
    struct Block *next;
};

/* Per guest thread (vCPU); only the owning thread writes its slot. */
struct Thread {
    bool counting;
    uint64_t instructions;
    uint64_t frames;
    uint64_t windows;
};

static struct Thread threads[kMaxThreads];
static struct Block *blocks;
static pthread_mutex_t blocksLock = PTHREAD_MUTEX_INITIALIZER;
static char *outPath;
static char *profilePath;

static void blockRan(unsigned int vcpu, void *userdata) {
    if (vcpu >= kMaxThreads || !threads[vcpu].counting) return;
    struct Block *b = userdata;
    threads[vcpu].instructions += b->insns;
    if (profilePath != NULL) __atomic_add_fetch(&b->executions, 1, __ATOMIC_RELAXED);
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    struct Block *b = calloc(1, sizeof *b);
    if (b == NULL) abort();
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->insns = qemu_plugin_tb_n_insns(tb);
    pthread_mutex_lock(&blocksLock);
    b->next = blocks;
    blocks = b;
    pthread_mutex_unlock(&blocksLock);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, blockRan, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void syscalled(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2,
                      uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num != kMarkSyscall || vcpu >= kMaxThreads) return;
    struct Thread *t = &threads[vcpu];
    if (a1 == kMarkBegin) {
        t->counting = true;
    } else if (a1 == kMarkEnd && t->counting) {
        t->counting = false;
        t->frames += a2;
        t->windows += 1;
    }
}

static void exited(qemu_plugin_id_t id, void *userdata) {
    (void)id, (void)userdata;
    uint64_t instructions = 0, frames = 0, windows = 0;
    for (int k = 0; k < kMaxThreads; ++k) {
        instructions += threads[k].instructions;
        frames += threads[k].frames;
        windows += threads[k].windows;
    }
    char line[256];
    snprintf(line, sizeof line, "vsb-count instructions=%" PRIu64 " frames=%" PRIu64 " windows=%" PRIu64
             " per-frame=%.1f\n", instructions, frames, windows,
             frames > 0 ? (double)instructions / (double)frames : 0.0);
    FILE *out = outPath != NULL ? fopen(outPath, "w") : NULL;
    if (out != NULL) {
        fputs(line, out);
        fclose(out);
    } else {
        fputs(line, stderr);  /* qemu_plugin_outs() would print only under -d plugin */
    }
    if (profilePath != NULL) {
        FILE *profile = fopen(profilePath, "w");
        if (profile == NULL) return;
        for (const struct Block *b = blocks; b != NULL; b = b->next)
            if (b->executions > 0)
                fprintf(profile, "0x%" PRIx64 " %" PRIu64 " %" PRIu64 "\n", b->vaddr, b->insns, b->executions);
        fclose(profile);
    }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv) {
    (void)info;
    for (int k = 0; k < argc; ++k) {
        if (strncmp(argv[k], "out=", 4) == 0) {
            outPath = strdup(argv[k] + 4);
        } else if (strncmp(argv[k], "profile=", 8) == 0) {
            profilePath = strdup(argv[k] + 8);
        } else {
            fprintf(stderr, "vsb-count: unknown argument %s\n", argv[k]);
            return -1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_vcpu_syscall_cb(id, syscalled);
    qemu_plugin_register_atexit_cb(id, exited, NULL);
    return 0;
}
