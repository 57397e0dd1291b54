// The root probe: absent, present, or an error when a component is not a
// plain directory; it never creates anything.
#include <gtest/gtest.h>

#include <functional>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Folds both outcomes into one integer: true maps to SVLT_OK, false to SVLT_E_CONFLICT, and a
// thrown StorageError to its exported code, so one table of expected codes covers every shape.
int probe_code(const std::filesystem::path& root) {
  try {
    return probe_root_absent(root) ? SVLT_OK : SVLT_E_CONFLICT;
  } catch (const StorageError& error) {
    return exported_code(error);
  }
}

TEST(ProbeRoot, AnswersForEachShapeOfTheRoot) {
  layout_test::TempRoot temp;
  const std::filesystem::path base = temp.path();
  std::filesystem::create_directories(base / L"present" / L"v3");
  std::filesystem::create_directories(base / L"partial");
  layout_test::write_file(base / L"file", "x");
  std::filesystem::create_directories(base / L"leaf-file");
  layout_test::write_file(base / L"leaf-file" / L"v3", "x");

  // The partial and the missing roots expect the same code, so the number of missing components
  // does not change the answer; a plain file at the leaf or above it shares another code, and the
  // relative and dot-component paths a third.
  const struct Case {
    std::filesystem::path root;
    int code;
  } cases[] = {
      {base / L"present" / L"v3", 6},
      {base / L"partial" / L"v3", 0},
      {base / L"missing" / L"deeper" / L"v3", 0},
      {base / L"file" / L"v3", 5},
      {base / L"leaf-file" / L"v3", 5},
      {L"relative\\v3", 1},
      {base / L"present" / L".." / L"present" / L"v3", 1},
      {base / L"present" / L"." / L"v3", 1},
  };
  // Each failure is streamed with its path, since the loop has no other trace.
  for (const Case& c : cases) EXPECT_EQ(probe_code(c.root), c.code) << c.root;
  // Probing a root whose parent exists still creates nothing.
  EXPECT_FALSE(std::filesystem::exists(base / L"partial" / L"v3"));
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform

namespace layout_test {
namespace {

TEST(ProbeThroughLibrary, AbsentPresentAndNotADirectory) {
  const std::filesystem::path root = real_root();
  // Each braced block ends the lifetime of its MovedAside or ScopedStore before the next block
  // begins.
  const std::filesystem::path platform_dir = root.parent_path();
  {
    const MovedAside fresh(platform_dir);
    EXPECT_EQ(sealvault().probe_root_absent(), SVLT_OK);
    // The probe reports absence without creating the directory it looked through.
    EXPECT_FALSE(std::filesystem::exists(platform_dir));
  }
  {
    ScopedStore store;
    // A wipe leaves the store's directory and marker on disk, so the root exists afterwards and
    // the probe answers conflict.
    EXPECT_EQ(wipe(store.id()), SVLT_OK);
    EXPECT_EQ(sealvault().probe_root_absent(), SVLT_E_CONFLICT);
  }
  {
    const MovedAside displaced(root);
    std::filesystem::create_directories(platform_dir);
    // With the root itself replaced by a plain file, the library answers with an integrity error
    // rather than conflict.
    write_file(root, "not a directory");
    EXPECT_EQ(sealvault().probe_root_absent(), SVLT_E_INTEGRITY);
  }
}

}  // namespace
}  // namespace layout_test
