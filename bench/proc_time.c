/* proc_time: runs one command and writes what it cost to a report file.

       proc_time <report> <command> [args...]

   The report is one line, "wall cpu user system peak_kib minor_faults":
   wall-clock seconds from fork to the end of wait4, the process CPU time
   (user plus system of the child and of the children it waited for, from
   wait4, to the microsecond), its two parts, the peak resident set in KiB
   and the page faults served without I/O (each a page, or a 2 MiB page,
   mapped in). The
   command's standard output goes to /dev/null; its standard error is kept.
   The exit status is the command's (128 + the signal when it was killed).

   /usr/bin/time prints CPU time in hundredths of a second, too coarse for
   builds of some tens of milliseconds, and a Python parent cannot give the
   peak: a child forked from it starts with the interpreter's pages counted.
   This program is small, so the peak is the command's own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: proc_time <report> <command> [args...]\n");
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) {
    perror("proc_time: fork");
    return 2;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) {
    perror("proc_time: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  double user = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6;
  double sys = (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec / 1e6;
  FILE *f = fopen(argv[1], "w");
  if (!f) {
    perror(argv[1]);
    return 2;
  }
  fprintf(f, "%.6f %.6f %.6f %.6f %ld %ld\n", wall, user + sys, user, sys, ru.ru_maxrss, ru.ru_minflt);
  if (fclose(f) != 0) {
    perror(argv[1]);
    return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
