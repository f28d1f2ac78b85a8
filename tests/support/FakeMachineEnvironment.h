// A machine-environment provider whose answers the test sets: adapters with their modes, whether
// the graphics system answers at all, Direct3D 11 with its DXGI names, 64-bit, the primary screen.
#pragma once

#include <string>
#include <vector>

#include "Platform/MachineEnvironment.h"

namespace qztest {

class FakeMachineEnvironment : public platform::MachineEnvironment {
 public:
  bool graphicsAvailable = true;
  std::vector<platform::GpuAdapter> adapters;
  bool direct3D11 = false;
  std::vector<std::string> dxgiNames;
  bool system64 = true;
  platform::ScreenMetrics screen{1920, 1080, 96};

  bool listAdapters(std::vector<platform::GpuAdapter>& out) const override;
  bool isDirect3D11Capable() const override { return direct3D11; }
  std::vector<std::string> listDxgiAdapterNames() const override { return dxgiNames; }
  bool is64BitSystem() const override { return system64; }
  platform::ScreenMetrics primaryScreen() const override { return screen; }
};

}  // namespace qztest
