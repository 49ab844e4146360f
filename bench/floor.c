/* The floor a hook is measured against: reads standard input to its end and exits 0. */
#include <unistd.h>

int main(void) {
  static char buffer[65536];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
