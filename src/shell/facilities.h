// The shell's own facility commands ("plugin:<facility>|<command>") as far as the program
// uses them: application information, window title and theme, events, process exit,
// notifications, HTTP for the pages, the opener and the dialogs. They are answered from a
// table by exact name, like the program's own commands; the permission check runs before
// them (see capabilities.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "shell/args.h"
#include "shell/invocation.h"

namespace vantlecor::shell {

class HttpFacility;

// The services behind the facility commands; a missing one answers "... is not available yet".
struct Facilities {
  std::shared_ptr<HttpFacility> http;
  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<platform::Dialogs> dialogs;
};

// What a facility command sees: its arguments, the shell (acting on the calling window) and
// the services.
class FacilityCall : public Args {
 public:
  FacilityCall(const Invocation& invocation, platform::Shell& shell, const Facilities& services)
      : Args(invocation), shell_(shell), services_(services) {}

  platform::Shell& shell() const { return shell_; }
  const Facilities& services() const { return services_; }

 private:
  platform::Shell& shell_;
  const Facilities& services_;
};

class FacilityTable {
 public:
  // Answers at once with what the body returns.
  using Body = std::function<Answer(FacilityCall&)>;
  // Takes the responder and answers through it, possibly later; an error returned before it
  // took the responder is the answer.
  using DeferredBody = std::function<base::Status(FacilityCall&, Responder&)>;

  void add(std::string_view name, Body body);
  void add_deferred(std::string_view name, DeferredBody body);

  // Runs the command of exactly this name; a name the table lacks answers "command {name} is
  // not available yet".
  void invoke(platform::Shell& shell, const Facilities& services, Invocation invocation) const;

 private:
  std::map<std::string, DeferredBody, std::less<>> bodies_;
};

// Every facility command the program answers.
const FacilityTable& facility_table();

// The channel's router: own commands go to `dispatch` on the shell's event loop; facility
// commands pass the permission check first and are answered from facility_table() on the
// loop. A call refused by the check runs nothing.
void route_invocation(platform::Shell& shell, const Facilities& facilities, Invocation invocation,
                      const std::function<void(Invocation)>& dispatch);

}  // namespace vantlecor::shell
