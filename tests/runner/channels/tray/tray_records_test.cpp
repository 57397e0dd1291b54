// Balloon texts are cut to what the record holds and always terminated.
#include <gtest/gtest.h>

#include <string>

#include "channels/windows_tray_records.h"

namespace zolmen::channels {
namespace {

TEST(TrayRecordsTest, BalloonTextsAreCutToTheRecord) {
  struct Case {
    std::size_t title_length;
    std::size_t text_length;
    std::size_t title_kept;
    std::size_t text_kept;
  };
  // The cases are empty, exactly fitting, one over and far over. The kept lengths show one slot in
  // each field is left for the terminator: 64 becomes 63 and 256 becomes 255.
  const Case cases[] = {{0, 0, 0, 0}, {63, 255, 63, 255}, {64, 256, 63, 255}, {500, 900, 63, 255}};
  for (const auto& c : cases) {
    const std::wstring title(c.title_length, L'ж');
    const std::wstring text(c.text_length, L'я');
    // No window is needed, because only the two text fields are checked.
    const NOTIFYICONDATAW record = MakeBalloonRecord(nullptr, title, text);
    EXPECT_EQ(std::wstring(record.szInfoTitle), title.substr(0, c.title_kept)) << c.title_length;
    EXPECT_EQ(std::wstring(record.szInfo), text.substr(0, c.text_kept)) << c.text_length;
  }
}

}  // namespace
}  // namespace zolmen::channels
