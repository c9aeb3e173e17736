// Ctrl+C handling: SIGINT is blocked in every thread and taken by one thread of its own
// (sigwait), so the handler can do more than a signal handler may.
#pragma once

struct llama_context;
struct common_sampler;

// Call before any other thread exists, so that llama.cpp's workers inherit the blocked mask.
void interrupt_start();
// What the handler prints on its way out; both may stay null.
void interrupt_publish(llama_context *const *ctx, common_sampler *const *sampler);
// The console routines are initialised; the handler may restore the terminal.
void interrupt_console_ready();
