/* launch RUNS INPUT FLOOR [--fresh DIR] [--pipe | --socket | --open | --open-socket] COMMAND
 * [ARGS...]
 *
 * Runs FLOOR and COMMAND RUNS times each (after 10 untimed warm-up rounds), alternating, so
 * that drift of a busy machine falls on both alike. Every run gets INPUT as standard input and
 * has its standard output discarded, and is started by fork and exec with no shell in between.
 * With --fresh, DIR is removed before each run of COMMAND, outside the timed part. With --pipe,
 * INPUT is written through a pipe as a host writes it (one write of the whole, then the close)
 * and each time runs from the fork to the exit; --socket is the same through one end of a
 * socketpair, as the host itself gives a hook its input. With --open, INPUT is written through a
 * pipe and each time runs from its last byte to the exit: FLOOR's pipe is closed after it (FLOOR
 * ends only at end of input), COMMAND's is left open until it has exited, as a host that never
 * closes does; --open-socket is the same through a socketpair. Without any, INPUT is the file
 * itself. Prints, in
 * microseconds, the first quartile, median and third quartile of FLOOR's wall times, then the
 * same three of COMMAND's, then COMMAND's largest peak resident set size in KiB, separated by
 * spaces. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static void remove_tree(const char* dir) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("rm", "rm", "-rf", dir, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

/* Returns the wall time of one run in microseconds, or -1 when it did not exit 0. */
static double run_once(const char* input, char** command, long* max_rss) {
  double start = now_us();
  pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    int in = open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
      _exit(127);
    }
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    return -1;
  }
  double elapsed = now_us() - start;
  if (usage.ru_maxrss > *max_rss) {
    *max_rss = usage.ru_maxrss;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

/* The file mapped, not read: its pages leave this process after each run (drop_pages), so that a
 * child forked later never counts them in its peak resident set. */
static char* map_whole(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    return NULL;
  }
  struct stat st;
  void* data = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    *size = (size_t)st.st_size;
    data = mmap(NULL, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  close(fd);
  return data == MAP_FAILED ? NULL : data;
}

static void drop_pages(char* data, size_t size) {
  madvise(data, size, MADV_DONTNEED);
}

enum feed { FEED_FILE, FEED_PIPE, FEED_SOCKET, FEED_OPEN, FEED_OPEN_SOCKET };

/* The same through a pipe that gets `data`. FEED_PIPE: closed after it, timed from the fork.
 * FEED_OPEN and FEED_OPEN_SOCKET: timed from the last byte; `close_after` closes the pipe then,
 * else only once the run has ended. */
static double run_piped(const char* data, size_t size, enum feed feed, int close_after,
                        char** command, long* max_rss) {
  int ends[2];
  /* A host gives a hook one end of a socketpair, not a pipe: read and written alike. */
  int socket = feed == FEED_SOCKET || feed == FEED_OPEN_SOCKET;
  if ((socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends)) != 0) {
    return -1;
  }
  double start = now_us();
  pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY);
    if (out < 0 || dup2(ends[0], 0) < 0 || dup2(out, 1) < 0) {
      _exit(127);
    }
    close(ends[0]);
    close(ends[1]);
    execv(command[0], command);
    _exit(127);
  }
  close(ends[0]);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(ends[1], data + done, size - done);
    if (n <= 0) {
      break; /* the run stopped reading: its time says so */
    }
    done += (size_t)n;
  }
  if (feed == FEED_OPEN || feed == FEED_OPEN_SOCKET) {
    start = now_us();
  }
  if (close_after) {
    close(ends[1]);
  }
  int status = 0;
  struct rusage usage;
  pid_t waited = wait4(pid, &status, 0, &usage);
  double elapsed = now_us() - start;
  drop_pages((char*)data, size);
  if (!close_after) {
    close(ends[1]);
  }
  if (waited < 0) {
    return -1;
  }
  if (usage.ru_maxrss > *max_rss) {
    *max_rss = usage.ru_maxrss;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr,
            "usage: launch RUNS INPUT FLOOR [--fresh DIR] [--pipe | --socket | --open | "
            "--open-socket] COMMAND [ARGS...]\n");
    return 64;
  }
  int runs = atoi(argv[1]);
  const char* input = argv[2];
  char* floor_command[] = {argv[3], NULL};
  const char* fresh = NULL;
  int first = 4;
  if (strcmp(argv[first], "--fresh") == 0 && argc > first + 2) {
    fresh = argv[first + 1];
    first += 2;
  }
  char* data = NULL;
  size_t size = 0;
  enum feed feed = FEED_FILE;
  if (strcmp(argv[first], "--pipe") == 0 && argc > first + 1) {
    feed = FEED_PIPE;
  } else if (strcmp(argv[first], "--socket") == 0 && argc > first + 1) {
    feed = FEED_SOCKET;
  } else if (strcmp(argv[first], "--open") == 0 && argc > first + 1) {
    feed = FEED_OPEN;
  } else if (strcmp(argv[first], "--open-socket") == 0 && argc > first + 1) {
    feed = FEED_OPEN_SOCKET;
  }
  if (feed != FEED_FILE) {
    first += 1;
    signal(SIGPIPE, SIG_IGN);
    data = map_whole(input, &size);
    if (data == NULL) {
      fprintf(stderr, "launch: cannot read %s\n", input);
      return 1;
    }
  }
  if (runs < 1) {
    fprintf(stderr, "launch: RUNS must be at least 1\n");
    return 64;
  }
  double* floor_times = malloc(sizeof(double) * (size_t)runs);
  double* times = malloc(sizeof(double) * (size_t)runs);
  long floor_rss = 0;
  long max_rss = 0;
  for (int i = -10; i < runs; ++i) {
    double f = data != NULL ? run_piped(data, size, feed, 1, floor_command, &floor_rss)
                            : run_once(input, floor_command, &floor_rss);
    if (fresh != NULL) {
      remove_tree(fresh);
    }
    double t = data != NULL
                   ? run_piped(data, size, feed, feed != FEED_OPEN && feed != FEED_OPEN_SOCKET,
                               argv + first, &max_rss)
                   : run_once(input, argv + first, &max_rss);
    if (f < 0 || t < 0) {
      fprintf(stderr, "launch: %s failed\n", f < 0 ? argv[3] : argv[first]);
      return 1;
    }
    if (i >= 0) {
      floor_times[i] = f;
      times[i] = t;
    }
  }
  qsort(floor_times, (size_t)runs, sizeof(double), compare);
  qsort(times, (size_t)runs, sizeof(double), compare);
  printf("%.0f %.0f %.0f %.0f %.0f %.0f %ld\n", floor_times[runs / 4], floor_times[runs / 2],
         floor_times[(3 * runs) / 4], times[runs / 4], times[runs / 2], times[(3 * runs) / 4],
         max_rss);
  free(floor_times);
  free(times);
  if (data != NULL) {
    munmap(data, size);
  }
  return 0;
}
