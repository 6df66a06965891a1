// Clean-up when the process is interrupted (SIGINT, SIGTERM, SIGHUP).
//
// Two things zarn makes may outlive it when it is interrupted: the temporary
// file beside an output while it still has a name, and a running test image
// (its process group, its file and its private directory). A signal handler
// can reach no caller's state, so this is the one process-wide record of
// the compiler: it holds at most one temporary file and one test image, is
// written only by the functions below, and is read only by the handler,
// which removes what it names with async-signal-safe calls (kill, waitpid,
// unlink, rmdir) and then ends the process by the same signal with its
// default action (a shell reports 128 + the signal number).
//
// Each guard copies its text first and arms its entry last, and each
// unguard disarms first, so the handler never reads a half-written entry.
#pragma once

#include <cstdint>

namespace os {

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal that the
// process started with ignored (nohup, a background job) stays ignored.
// Called once at start-up.
void install_interrupt_cleanup();

// The temporary file named `path` (NUL-terminated, copied) is removed if the
// process is interrupted before unguard_temp_file.
void guard_temp_file(const char* path);
void unguard_temp_file();

// The test image's file and its private directory (NUL-terminated,
// copied) are removed if the process is interrupted before
// unguard_image_files.
void guard_image_files(const char* image, const char* dir);
void unguard_image_files();

// The test image's process group is killed (and its processes reaped, for
// at most two seconds) if the process is interrupted before
// unguard_image_group.
void guard_image_group(int32_t group);
void unguard_image_group();

// Gives a child process between fork and exec the default action of every
// signal and an empty signal mask, whatever the compiler has installed or
// blocked.
void reset_signals_for_exec();

}  // namespace os
