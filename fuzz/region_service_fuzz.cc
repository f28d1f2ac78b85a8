// The service file and the region file, as a server or a damaged folder may leave them: the input's
// first part is "service.ini" (read whole by the game-service record, and for the region refresh
// of the second game and of NA), the second the stored server name of the "region" file. The NA
// refresh only ever asks for the service type "NA" or "EU".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Foundation/QZGameServiceType.h"
#include "QZLauncherCEF/cefclient/browser/service_region.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzLauncher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = qzfuzz::scratchFolder("fuzz-region");
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::filesystem::path serviceIni = folder / client::kServiceIniFileName;
  qztest::writeFile(serviceIni, std::string(parts[0]));

  QZGameServiceType record(folder.wstring());
  record.getServiceType();

  std::string type, value;
  client::ReadServiceTypeValue(serviceIni, "SH", "TrelRegion", "AS", type, value);
  if (client::ReadServiceTypeValue(serviceIni, "NA", "viewTradeMarketUrl", "NA", type, value)) {
    const std::string na = client::NaServiceTypeOf(type, value);
    if (na != "NA" && na != "EU") std::abort();
  }

  if (parts.size() > 1) {
    const std::string server(parts[1].substr(0, parts[1].find('\0')));
    if (client::IsServerName(server) && !client::IsServerName(client::UpperAscii(server))) std::abort();
  }
  return 0;
}
