#include "inference/health_monitor.h"

#include <cstdint>

#include "base/log.h"
#include "inference/log_target.h"
#include "inference/sidecar.h"

namespace vantlecor::inference {

void sidecar_health_monitor(std::shared_ptr<Sidecar> sidecar, std::stop_token stop) {
  // Either the task's stop or the server's shutdown ends every wait at once.
  std::stop_source ended;
  std::stop_callback on_stop(stop, [&ended] { ended.request_stop(); });
  std::stop_callback on_shutdown(sidecar->shutdown_token(), [&ended] { ended.request_stop(); });
  base::Clock& clock = sidecar->clock();
  const SidecarTimings& timings = sidecar->options().timings;

  std::uint32_t consecutive_failures = 0;
  for (;;) {
    clock.sleep_for(timings.monitor_interval, ended.get_token());
    if (ended.stop_requested()) break;

    auto status = sidecar->check_health();
    if (status && *status >= 200 && *status <= 299) {
      consecutive_failures = 0;
      continue;
    }
    ++consecutive_failures;
    log::warn(kSidecarTarget, "llama-server health check failed",
              {log::display("consecutive_failures", consecutive_failures)});
    if (consecutive_failures <= 1) continue;

    log::error(kSidecarTarget, "two consecutive health failures \u2014 attempting restart");
    auto restarted = restart_sidecar_process(*sidecar, ended.get_token());
    if (restarted) {
      log::info(kSidecarTarget, "llama-server restarted successfully");
    } else if (ended.stop_requested()) {
      break;
    } else {
      log::error(kSidecarTarget, "failed to restart llama-server \u2014 inference unavailable",
                 {log::text("error", restarted.error().chain())});
    }
    consecutive_failures = 0;
  }
  log::debug(kSidecarTarget, "health monitor: shutdown flag set, exiting");
}

base::OwnedTask start_sidecar_health_monitor(std::shared_ptr<Sidecar> sidecar) {
  return base::OwnedTask("sidecar-health", [sidecar = std::move(sidecar)](std::stop_token stop) mutable {
    sidecar_health_monitor(std::move(sidecar), std::move(stop));
  });
}

}  // namespace vantlecor::inference
