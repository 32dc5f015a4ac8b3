// Recording fakes of the model's host seams (sim/platform/host.h): what the
// model says and draws, a stop request a test raises, and a wall clock a
// test moves.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "sim/platform/host.h"

namespace tarn::platform::testing {

struct RecordingStatus final : StatusSink {
  void show_progress(std::string_view text) override {
    drawn.emplace_back(text);
    shown = true;
  }
  void clear_progress() override {
    if (shown) ++clears;
    shown = false;
  }
  std::size_t columns() const override { return width; }
  void say(std::string_view text) override { said += text; }
  bool unreachable() const override { return closed; }
  bool failed() const override { return closed || write_fails; }

  std::vector<std::string> drawn;  // every progress text drawn, in order
  bool shown = false;              // a progress line is on the screen
  int clears = 0;                  // progress lines taken off the screen
  std::string said;                // the messages
  std::size_t width = 0;
  bool closed = false;       // standard error closed from the start
  bool write_fails = false;  // a message could not be written
};

struct RaisedStop final : StopSource {
  int stop_signal() const override { return signal; }
  int signal = 0;
};

struct ManualClock final : WallClock {
  time_point now() const override { return at; }
  void advance(std::chrono::milliseconds by) { at += by; }
  time_point at{};
};

}  // namespace tarn::platform::testing
