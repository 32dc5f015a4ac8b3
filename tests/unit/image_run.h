// An image built with ElfBuilder, run to its end on the emulator with the
// given options. The image and the platform live beside the emulator, which
// keeps references to both. A build or start failure is a test failure and
// gives nullptr.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "sim/emu/emulator.h"
#include "tests/unit/emu_image_builder.h"
#include "tests/unit/fake_platform.h"

namespace tarn::emu::testing {

struct ImageRun {
  ElfImage image;
  FakePlatform platform;
  std::unique_ptr<Emulator> emulator;
};

inline std::unique_ptr<ImageRun> run_image(const ElfBuilder& b, const EmulatorOptions& options) {
  auto parsed = parse_elf(b.build());
  if (!parsed) {
    ADD_FAILURE() << parsed.error().message;
    return nullptr;
  }
  auto ran = std::make_unique<ImageRun>();
  ran->image = *std::move(parsed);
  auto made = Emulator::create(ran->image, ran->platform, options);
  if (!made) {
    ADD_FAILURE() << made.error().message;
    return nullptr;
  }
  ran->emulator = *std::move(made);
  ran->emulator->run();
  return ran;
}

}  // namespace tarn::emu::testing
