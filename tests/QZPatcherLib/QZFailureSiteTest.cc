/*
 * Checks that every failure site has its own non-empty text, that the count value gives an empty
 * text, and that the apply-patch site appends its error code in brackets while the halted site
 * ignores the code.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "QZPatcherLib/QZFailureSite.h"

namespace {

// A text found in a telemetry record leads to one site.
TEST(FailureSite, EverySiteHasItsOwnText) {
  std::map<std::string, int> seen;
  for (int site = 0; site < eFailureSite_Count; ++site) {
    const std::string text = failureSiteText(static_cast<EFailureSite>(site));
    EXPECT_FALSE(text.empty()) << "site " << site;
    // When `inserted` is false, `it` points at the earlier site with the same text, so the message
    // names both sites.
    const auto [it, inserted] = seen.emplace(text, site);
    EXPECT_TRUE(inserted) << "sites " << it->second << " and " << site << " share \"" << text << "\"";
  }
  EXPECT_STREQ(failureSiteText(eFailureSite_Count), "");
}

TEST(FailureSite, TheApplyFailureCarriesItsErrorCode) {
  EXPECT_EQ(failureSiteText(eFailureSite_ApplyPatch, -7),
            "if(!QZPatcherUtil::applyPatch(clientSideQZPFile.c_str(), workingPath, errCode)) : [-7]");
  EXPECT_EQ(failureSiteText(eFailureSite_PatchHalted, 3), failureSiteText(eFailureSite_PatchHalted));
}

}  // namespace
