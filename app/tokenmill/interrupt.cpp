/*
 * Turns Ctrl+C into a pause of the generation or an orderly end of the process. interrupt_start
 * blocks SIGINT and starts a detached thread that waits for it; that thread either raises
 * awaiting_input in the shared run state or calls end_run.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "console.h"
#include "llama.h"
#include "runstate.h"
#include "sampling.h"

namespace {

// Points at the owner's variable, not at the context itself, so end_run sees the value it holds at
// that moment, null included.
std::atomic<llama_context *const *> g_ctx{nullptr};
std::atomic<common_sampler *const *> g_sampler{nullptr};
std::atomic<bool> g_console_ready{false};

[[noreturn]] void end_run() {
    // Restoring the terminal before it was ever set up would write a zeroed state to it.
    if (g_console_ready.load()) console::cleanup();
    printf("\n");
    fflush(stdout);
    llama_context *const *ctx = g_ctx.load();
    common_sampler *const *smpl = g_sampler.load();
    if (ctx && *ctx) llama_perf_context_print(*ctx);
    if (smpl && *smpl) llama_perf_sampler_print(common_sampler_get(*smpl));
    fflush(stderr);
    // _exit runs no atexit handlers and flushes no streams, hence the cleanup and flushes above;
    // 130 is 128 plus SIGINT's 2.
    _exit(130);
}

void watch(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0 || sig != SIGINT) continue;
        RunState &st = run_state();
        // First interrupt during generation hands control to the input step.
        bool expected = false;
        if (st.interactive.load() && st.awaiting_input.compare_exchange_strong(expected, true)) continue;
        end_run();
    }
}

}  // namespace

void interrupt_start() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
}

void interrupt_publish(llama_context *const *ctx, common_sampler *const *sampler) {
    g_ctx.store(ctx);
    g_sampler.store(sampler);
}

void interrupt_console_ready() { g_console_ready.store(true); }
