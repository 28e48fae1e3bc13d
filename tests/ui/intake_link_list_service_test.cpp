// A link list opened by the real main window reaches the service: the imported items ask the service
// emulator for their file information over loopback and show the names and sizes it gives, and none of
// them starts downloading on its own.
#include <gtest/gtest.h>

#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/service/curl.h"
#include "support/emulator.h"

namespace qv {
namespace {

class LinkListService : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_intake_link_list_service_test");
    InitCurlGlobal();
  }
};

TEST_F(LinkListService, AnImportedListGetsItsFileInformationFromTheService) {
  qvtest::Emulator emu;
  SetWebHost(emu.webHost());
  SetApiHost(emu.apiHost());
  MakeForm();
  const std::string path = qvtest::MakeTempDir("lists") + "/queue.csv";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFID,Referer,Comment\r\nabc12,,first\r\npw7,http://page/,second\r\n";

  form->OpenFiles({path});
  ASSERT_EQ(Side().Manager().Count(), 2u);
  ASSERT_TRUE(RunUntil([&] {
    const TFileData* a = Side().Manager().FindById("abc12");
    const TFileData* b = Side().Manager().FindById("pw7");
    return a && b && !a->FileName.empty() && !b->FileName.empty();
  }));
  const TFileData* a = Side().Manager().FindById("abc12");
  EXPECT_EQ(a->FileName, "a.rar");
  EXPECT_FALSE(a->SizeText.empty());
  EXPECT_EQ(a->Comment, "first");
  const TFileData* b = Side().Manager().FindById("pw7");
  EXPECT_EQ(b->FileName, "locked.zip");
  EXPECT_FALSE(b->SizeText.empty());
  EXPECT_EQ(b->Referer, "http://page/");
  // Imported links wait for the user: nothing was fetched from the download servers.
  for (const auto& r : emu.requests()) EXPECT_NE(r.value("path", "").rfind("/get/", 0), 0u) << r.dump();
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qv
