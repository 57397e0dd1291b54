// Removing a tree: files and nested folders go, links are removed as links
// and their targets stay.
#include <gtest/gtest.h>

#include <functional>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

TEST(RemoveTree, RemovesFilesAndNestedFolders) {
  layout_test::TempRoot temp;
  const std::filesystem::path tree = temp.path() / L"tree";
  std::filesystem::create_directories(tree / L"a" / L"b" / L"c");
  // An empty folder must go too, not only folders that hold files.
  std::filesystem::create_directories(tree / L"empty");
  layout_test::write_file(tree / L"top.bin", "1");
  // A file three folders down checks that removal descends all the way rather than stopping at the
  // top level.
  layout_test::write_file(tree / L"a" / L"b" / L"c" / L"deep.bin", "2");
  layout_test::write_file(tree / L"a" / L"hidden.bin", "3");
  ::SetFileAttributesW((tree / L"a" / L"hidden.bin").c_str(), FILE_ATTRIBUTE_HIDDEN);

  // code_of runs the call and turns a thrown error into its code, so success and failure compare
  // against the same constants.
  EXPECT_EQ(layout_test::code_of([&] { remove_tree(tree); }), SVLT_OK);
  EXPECT_FALSE(std::filesystem::exists(tree));
  // A second call on the now absent path still returns SVLT_OK, so removal can be repeated.
  EXPECT_EQ(layout_test::code_of([&] { remove_tree(tree); }), SVLT_OK);  // absent: nothing to do
}

TEST(RemoveTree, RefusesAPlainFile) {
  layout_test::TempRoot temp;
  const std::filesystem::path file = temp.path() / L"file";
  layout_test::write_file(file, "x");
  // A plain file at the path is refused with an integrity error and left in place.
  EXPECT_EQ(layout_test::code_of([&] { remove_tree(file); }), SVLT_E_INTEGRITY);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(RemoveTree, RemovesLinksWithoutFollowingThem) {
  layout_test::TempRoot temp;
  const std::filesystem::path outside = temp.path() / L"outside";
  std::filesystem::create_directories(outside);
  layout_test::write_file(outside / L"keep.bin", "keep");
  const std::filesystem::path tree = temp.path() / L"tree";
  std::filesystem::create_directories(tree);
  const std::filesystem::path link = tree / L"link";
  // If the link cannot be created the test is skipped rather than failed.
  if (!layout_test::make_directory_link(link, outside)) {
    GTEST_SKIP() << "this platform cannot create directory links";
  }
  EXPECT_EQ(layout_test::code_of([&] { remove_tree(tree); }), SVLT_OK);
  EXPECT_FALSE(std::filesystem::exists(tree));
  // The file behind the link keeps its content, so removal deleted the link itself and did not
  // descend through it.
  EXPECT_EQ(layout_test::read_file(outside / L"keep.bin"), "keep");
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
