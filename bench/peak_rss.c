/* peak_rss INPUT COMMAND [ARGS...]: runs COMMAND with INPUT as standard input and standard
 * output discarded, then prints the child's peak resident set size in KiB. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_rss INPUT COMMAND [ARGS...]\n");
    return 64;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("peak_rss: cannot fork");
    return 1;
  }
  if (pid == 0) {
    int in = open(argv[1], O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
      perror("peak_rss: cannot redirect");
      _exit(127);
    }
    execv(argv[2], argv + 2);
    perror("peak_rss: cannot run command");
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("peak_rss: cannot wait");
    return 1;
  }
  printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
