// The socket options of every loopback server of ours (the UI server, the sign-in callback
// listener). SO_REUSEADDR only: a port whose answered connections linger in TIME_WAIT can be
// listened on again by a restarted program. Never SO_REUSEPORT, which would let another process
// of the same account bind the same port and take a share of the connections meant for us.
#pragma once

namespace vantlecor::net {

// Sets the options above on a socket not yet bound. Any thread.
void set_listen_socket_options(int fd);

}  // namespace vantlecor::net
