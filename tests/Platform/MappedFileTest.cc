#include <gtest/gtest.h>

#include <string>

#include "Platform/MappedFile.h"
#include "tests/support/TempDir.h"

namespace {

TEST(MappedFile, MapsTheWholeFileAndRefusesWhatIsNoRegularFile) {
  qztest::TempDir dir;
  const std::string bytes = std::string("head") + std::string(70000, 'z') + "tail";
  qztest::writeFile(dir / "pack", bytes);
  qztest::writeFile(dir / "empty", "");

  platform::MappedFile file;
  ASSERT_TRUE(file.open((dir / "pack").string()));
  ASSERT_EQ(file.size(), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), bytes);

  for (const char* name : {"empty", "missing", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file.open((dir / name).string()));  // "" names the folder itself
    EXPECT_EQ(file.data(), nullptr);
    EXPECT_EQ(file.size(), 0u);
  }
}

}  // namespace
