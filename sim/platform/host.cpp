// The host sides a model gets when the front end gives none (host.h): tests
// and benchmarks that make a model without a terminal, a signal or a clock.
#include "sim/platform/host.h"

namespace tarn::platform {

namespace {

class NoStatus final : public StatusSink {
 public:
  void show_progress(std::string_view) override {}
  void clear_progress() override {}
  std::size_t columns() const override { return 0; }
  void say(std::string_view) override {}
  bool unreachable() const override { return false; }
  bool failed() const override { return false; }
};

class NoStop final : public StopSource {
 public:
  int stop_signal() const override { return 0; }
};

class StillClock final : public WallClock {
 public:
  time_point now() const override { return time_point(); }
};

}  // namespace

StatusSink& no_status() {
  static NoStatus status;
  return status;
}

const StopSource& no_stop() {
  static const NoStop stop;
  return stop;
}

const WallClock& still_clock() {
  static const StillClock clock;
  return clock;
}

}  // namespace tarn::platform
