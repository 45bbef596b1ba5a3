#pragma once

// How the framework's built-in error pages (unreachable server, untrusted certificate, stopped
// page) look and name what they are about. The program gives its own; the defaults are plain.

#include <string>
#include <vector>

namespace pane {

struct ErrorPageLook {
  std::string style;         // style sheet applied after the pages' own
  std::string service_name;  // what the pages say cannot be reached; empty: the host's name
  // The service's addresses: the name stands for their hosts only, and only they are tried
  // again by themselves. Empty: every host is the service.
  std::vector<std::string> service_addresses;
};

}  // namespace pane
