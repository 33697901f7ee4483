// Console I/O over file descriptors 0 and 1.
#include "platform/console.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

long ReadInput(char* buffer, size_t max) {
  for (;;) {
    ssize_t n = read(0, buffer, max);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

bool InputWaiting(int timeout_ms) {
  pollfd input{0, POLLIN, 0};
  for (;;) {
    int ready = poll(&input, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // let the read report what is wrong
  }
}

void WriteOut(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(1, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader is gone; nothing useful can be done
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}
