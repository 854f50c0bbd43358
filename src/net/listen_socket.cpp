#include "net/listen_socket.h"

#include <sys/socket.h>

namespace vantlecor::net {

void set_listen_socket_options(int fd) {
  const int yes = 1;
  // A failure leaves the option off: the bind then only refuses a port still in TIME_WAIT.
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace vantlecor::net
