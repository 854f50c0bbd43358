#include "lib/screen_capture_start.h"

#include <memory>
#include <random>
#include <utility>

#include "base/log.h"
#include "base/state_store.h"
#include "base/task_set.h"
#include "base/thread_pool.h"
#include "capture/pipeline.h"
#include "capture_loop/circuit_breaker.h"
#include "capture_loop/loop.h"
#include "config/model_paths.h"
#include "detector/runner.h"
#include "embedding/lazy.h"
#include "hardware/profile.h"
#include "inbound/pipeline.h"
#include "lib/app_setup.h"
#include "lib/capture_start.h"
#include "lib/log_target.h"
#include "platform/accessibility_tree.h"
#include "platform/credential_store.h"
#include "platform/desktop_port.h"
#include "platform/foreground_pump.h"
#include "platform/ocr_engine.h"
#include "platform/power.h"
#include "platform/window_grab.h"
#include "screenshots/ocr.h"
#include "storage/content_items.h"
#include "storage_sink/sink.h"
#include "vault/frame_tasks.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::lib {
namespace {

bool post_blocking(std::move_only_function<void()> work) { return base::blocking_pool().post(std::move(work)); }

std::optional<capture_loop::LoopSettings> loop_settings(const vault::VaultRegistry& registry) {
  std::optional<vault::MountedVault> mounted = vault::vault_active_snapshot(registry);
  if (!mounted || !mounted->config) return std::nullopt;
  capture_loop::LoopSettings s = mounted->config->read([](const config::Config& c) {
    capture_loop::LoopSettings out;
    out.polling_interval_seconds = c.polling_interval_seconds;
    out.excluded_apps = c.privacy_controls.excluded_apps;
    out.excluded_domains = c.privacy_controls.excluded_domains;
    out.setup_complete = c.setup_complete;
    out.capture_enabled = c.capture_enabled;
    out.ocr_enabled = c.ocr_enabled;
    out.screenshots_enabled = c.screenshot_capture.enabled;
    out.min_free_disk_mb = c.screenshot_capture.min_free_disk_mb;
    out.max_storage_mb = c.screenshot_capture.max_storage_mb;
    return out;
  });
  s.user_id = mounted->user_id_hash;
  return s;
}

// What one capture reads with, kept alive by every capture call that uses it.
struct RealCaptureDeps {
  std::shared_ptr<platform::DesktopPort> desktop;
  std::unique_ptr<platform::AccessibilityService> accessibility;
  std::unique_ptr<platform::WindowGrabber> grabber;
  std::unique_ptr<platform::OcrService> ocr_service;
  std::unique_ptr<screenshots::ScreenOcr> ocr;
  capture::CaptureDeps capture_deps() const {
    return {*accessibility, *desktop, base::real_clock(), *grabber, ocr.get(), {}};
  }
};

// The loop's thread: without a display it logs one line and waits for its shutdown.
void capture_loop_body(capture_loop::CaptureLoopInputs inputs, std::shared_ptr<vault::VaultRegistry> registry,
                       std::shared_ptr<platform::CredentialStore> credentials, platform::Shell& shell,
                       std::shared_ptr<detector::DetectorRunner> runner, std::stop_token stop) {
  const std::string display = platform::default_display_name();
  auto port = display.empty() ? base::Result<std::unique_ptr<platform::DesktopPort>>(base::fail("no display"))
                              : platform::open_x11_desktop_port(display);
  if (!port) {
    log::info(capture_loop::kLoopTarget, kNoDisplayLine);
    while (inputs.shutdown && !inputs.shutdown->recv(stop) && !inputs.shutdown->closed() && !stop.stop_requested()) {
    }
    if (inputs.output) inputs.output->close();
    return;
  }
  auto deps = std::make_shared<RealCaptureDeps>();
  deps->desktop = std::shared_ptr<platform::DesktopPort>(std::move(*port));
  deps->accessibility = platform::open_atspi_service(*deps->desktop);
  // The detector runner's focus passes read the same desktop.
  if (runner) {
    runner->attach_desktop(deps->desktop,
                           std::shared_ptr<platform::AccessibilityService>(deps, deps->accessibility.get()));
  }
  auto grabber = platform::open_x11_window_grabber(display);
  deps->grabber = grabber ? std::move(*grabber) : platform::null_window_grabber();
  deps->ocr_service = platform::open_tesseract_ocr(screenshots::kOcrMaxDimension, screenshots::kOcrTimeLimit);
  if (deps->ocr_service) deps->ocr = std::make_unique<screenshots::ScreenOcr>(*deps->ocr_service);

  inputs.desktop = capture_loop::port_loop_desktop(deps->desktop);
  inputs.capture = [deps](screenshots::ScreenCaptureSource& source) {
    return screenshots::capture_screen_content(source, deps->capture_deps());
  };
  if (deps->ocr) {
    inputs.finish_ocr = [deps](screenshots::PendingScreenOcr pending) {
      return screenshots::finish_screen_ocr(std::move(pending), deps->capture_deps());
    };
    inputs.warm_ocr = [deps] { deps->ocr->warm(); };
  }
  inputs.store_screenshot = [registry, credentials, &shell](vault::ScreenshotStoreRequest request) {
    request.emit = [&shell](std::string_view event, const base::Json& payload) { shell.emit(event, payload); };
    (void)post_blocking([registry, credentials, request = std::move(request)] {
      vault::screenshot_store_task(*registry, *credentials, request);
    });
  };
  capture_loop::run_capture_loop(std::move(inputs), std::move(stop));
}

}  // namespace

void start_screen_capture(SetupContext& c) {
  auto channel = std::make_shared<storage_sink::CaptureChannel>(storage_sink::kCaptureChannelCapacity);

  storage_sink::SinkInputs sink;
  sink.clock = c.options.clock;
  sink.captures = channel;
  sink.mounted = [registry = c.registry] { return vault::vault_active_snapshot(*registry); };
  sink.model = c.state.get<embedding::TextEmbedder>();
  const config::EmbeddingConfig paths =
      c.options.models_dir ? config::models_embed_paths_in(c.options.models_dir()) : config::models_embed_paths();
  sink.model_enabled = paths.enabled;
  sink.model_path = paths.model_path;
  sink.spawn_blocking = post_blocking;
  capture_storage_sink_start(c.tasks, [sink = std::move(sink)](std::stop_token stop) mutable {
    storage_sink::capture_storage_sink(sink, stop);
  });

  const hardware::HardwareProfile& profile = hardware::hardware_profile();
  capture_loop::CaptureLoopInputs inputs;
  inputs.clock = c.options.clock;
  inputs.settings = [registry = c.registry] { return loop_settings(*registry); };
  inputs.spawn_blocking = post_blocking;
  inputs.persist_focus = [registry = c.registry](const capture_loop::ClosedFocusSession& closed) {
    capture_loop::persist_focus_session(vault::vault_storage(*registry), closed, post_blocking);
  };
  inputs.on_battery = [] { return platform::is_on_battery(); };
  inputs.low_power = capture_loop::is_low_power_machine(profile.total_ram_mb, profile.cpu_physical_cores);
  inputs.seed = std::random_device{}();
  inputs.output = channel;
  auto runner = c.state.get<detector::DetectorRunner>();
  inputs.detector_runner = runner;
  inputs.detector_registry = c.state.get<detector::DetectorRegistry>() != nullptr;
  if (auto pipeline = c.state.get<inbound::InboundPipeline>()) {
    inputs.ingest = [pipeline](const storage::ContentItem& item) {
      inbound::inbound_ingest_capture(*pipeline, inbound::capture_for_ingest(item));
    };
  }

  CaptureStart start;
  start.app = &c.state;
  start.tasks = &c.tasks;
  start.slot = &fg_signal();
  start.pump = x11_foreground_pump();
  start.spawn_loop = [inputs = std::move(inputs), registry = c.registry, credentials = c.options.credential_store,
                      &shell = c.shell, runner](CaptureLoopChannels channels) mutable {
    inputs.foreground = channels.foreground;
    inputs.shutdown = channels.shutdown;
    return base::OwnedTask("capture-loop", [inputs = std::move(inputs), registry, credentials, &shell,
                                            runner](std::stop_token stop) mutable {
      capture_loop_body(std::move(inputs), registry, credentials, shell, runner, std::move(stop));
    });
  };
  capture_loop_start(std::move(start));
  // A loop never spawned leaves the channel without a sender: the sink then ends.
  if (!c.state.get<CaptureLoopHandle>()) channel->close();
}

}  // namespace vantlecor::lib
