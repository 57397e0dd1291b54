// Store paths and the creation and verification of the store directories.
#include <gtest/gtest.h>

#include <functional>

#include "layout_test_support.h"
#include "storage_error.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {
namespace {

using layout_test::TempRoot;

// A 64-character lower-case hex identifier, the form derive_paths accepts; the malformed cases
// below change its length by one or its case.
const std::string kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Every StorePaths member follows from the root and the identifier alone: the store directory is
// the root joined with the identifier, and every other path sits inside it.
TEST(StorePaths, DerivesEveryName) {
  const std::filesystem::path root = L"C:\\Users\\u\\AppData\\Local\\ZOLMEN\\RizuduRovoPlatform\\v3";
  const StorePaths paths = derive_paths(root, kId);
  // Widening byte by byte is exact because the identifier holds only ASCII hex digits.
  const std::wstring id(kId.begin(), kId.end());
  const std::filesystem::path store = root / id;
  EXPECT_EQ(paths.root, root);
  EXPECT_EQ(paths.store_dir, store);
  EXPECT_EQ(paths.state_file, store / L"sealed-state.v3");
  EXPECT_EQ(paths.state_pending, store / L".sealed-state.v3.pending");
  EXPECT_EQ(paths.wipe_marker, store / L"wiped.v3");
  EXPECT_EQ(paths.wipe_pending, store / L".wiped.v3.pending");
  EXPECT_EQ(paths.fence_file, store / L".fence.v3");
  EXPECT_EQ(paths.state_dir, store / L"state");
  EXPECT_EQ(paths.cache_dir, store / L"cache");
  EXPECT_EQ(paths.key_name, L"ZOLMEN.RizuduRovo.Platform.v2." + id);
  // The mutex name is the key name with the session-local prefix, so neither depends on the root.
  EXPECT_EQ(paths.mutex_name, L"Local\\ZOLMEN.RizuduRovo.Platform.v2." + id);
  EXPECT_EQ(paths.store_id, kId);
}

// The roots are relative, rooted without a drive, and a drive without a separator; the identifiers
// have 63 characters, 65 characters, and an upper-case letter.
TEST(StorePaths, RefusesMalformedRootsAndIdentifiers) {
  const struct Case {
    const wchar_t* root;
    std::string id;
  } cases[] = {
      {L"relative\\v3", kId},     {L"\\no-drive\\v3", kId}, {L"C:no-separator", kId},
      {L"C:\\v3", kId.substr(1)}, {L"C:\\v3", kId + "0"},   {L"C:\\v3", "A" + kId.substr(1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_test::code_of([&] { (void)derive_paths(c.root, c.id); }), SVLT_E_INVALID_ARGUMENT)
        << std::filesystem::path(c.root);
  }
  // A network share path counts as absolute, so it is accepted without a drive letter.
  EXPECT_EQ(layout_test::code_of([&] { (void)derive_paths(L"\\\\server\\share\\v3", kId); }), SVLT_OK);
}

// The root lies two missing levels down, so parents must be created; the second call shows that an
// existing tree is accepted.
TEST(StoreDirectories, CreatesRootAndStoreDirectory) {
  TempRoot temp;
  const StorePaths paths = derive_paths(temp.path() / L"a" / L"b" / L"v3", kId);
  ensure_store_directories(paths);
  EXPECT_TRUE(std::filesystem::is_directory(paths.store_dir));
  ensure_store_directories(paths);  // again on an existing tree

  // The skip comes after the directory checks so those still run where access lists are rebuilt.
  if (!layout_test::keeps_protected_acl(paths.root)) {
    GTEST_SKIP() << "this platform does not keep protected access lists";
  }
  EXPECT_TRUE(layout_test::has_private_acl(paths.root));
  EXPECT_TRUE(layout_test::has_private_acl(paths.store_dir));
  // Only the root and store directory get the protected list; parents created on the way keep an
  // inherited one.
  EXPECT_FALSE(layout_test::keeps_protected_acl(temp.path() / L"a"));
}

TEST(StoreDirectories, RefusesWhatIsNotAPlainDirectory) {
  TempRoot temp;
  const std::filesystem::path file = temp.path() / L"file";
  layout_test::write_file(file, "x");
  const std::filesystem::path missing = temp.path() / L"missing";

  // A regular file where a directory belongs is an integrity failure, while a missing path, even
  // under a missing parent, is not-found.
  EXPECT_EQ(layout_test::code_of([&] { ensure_private_directory(file); }), SVLT_E_INTEGRITY);
  EXPECT_EQ(layout_test::code_of([&] { verify_private_directory(file); }), SVLT_E_INTEGRITY);
  EXPECT_EQ(layout_test::code_of([&] { verify_private_directory(missing); }), SVLT_E_NOT_FOUND);
  EXPECT_EQ(layout_test::code_of([&] { verify_private_directory(missing / L"deeper"); }), SVLT_E_NOT_FOUND);
  // Here the root itself is the file, so building the store tree fails the same way.
  EXPECT_EQ(layout_test::code_of([&] { ensure_store_directories(derive_paths(file, kId)); }), SVLT_E_INTEGRITY);

  EXPECT_EQ(layout_test::code_of([&] { ensure_private_directory(missing); }), SVLT_OK);
  EXPECT_EQ(layout_test::code_of([&] { verify_private_directory(missing); }), SVLT_OK);
}

// A directory symbolic link is refused by both calls although its target is a real directory.
TEST(StoreDirectories, RefusesADirectoryLink) {
  TempRoot temp;
  const std::filesystem::path target = temp.path() / L"target";
  std::filesystem::create_directories(target);
  const std::filesystem::path link = temp.path() / L"link";
  if (!layout_test::make_directory_link(link, target)) {
    GTEST_SKIP() << "this platform cannot create directory links";
  }
  EXPECT_EQ(layout_test::code_of([&] { ensure_private_directory(link); }), SVLT_E_INTEGRITY);
  EXPECT_EQ(layout_test::code_of([&] { verify_private_directory(link); }), SVLT_E_INTEGRITY);
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform

namespace layout_test {
namespace {

// Moving aside the folder two levels above the root makes the first request build the whole chain.
TEST(FirstRequest, CreatesTheFoldersWithPrivateAccessOnlyFromTheRootDown) {
  const std::filesystem::path root = real_root();
  const std::filesystem::path zolmen = root.parent_path().parent_path();
  // Declared before the store, so it is destroyed after it: the store is wiped and deleted, then
  // the folder is restored.
  const MovedAside fresh_profile(zolmen);
  ScopedStore store;

  svlt_buffer out{};
  ASSERT_EQ(request(SVLT_OP_OPEN_OR_CREATE, store.id(), 0, 0, 1, &out), SVLT_OK);
  EXPECT_EQ(sealvault().buffer_free(&out), SVLT_OK);

  EXPECT_TRUE(std::filesystem::is_directory(zolmen));
  EXPECT_TRUE(std::filesystem::is_directory(zolmen / L"RizuduRovoPlatform"));
  EXPECT_TRUE(std::filesystem::is_directory(root));
  EXPECT_TRUE(std::filesystem::is_directory(store.dir()));

  if (!keeps_protected_acl(root)) GTEST_SKIP() << "this platform does not keep protected access lists";
  EXPECT_TRUE(has_private_acl(root));
  EXPECT_TRUE(has_private_acl(store.dir()));
  EXPECT_TRUE(has_private_acl(store.dir() / L".fence.v3"));
  EXPECT_FALSE(keeps_protected_acl(zolmen));
  EXPECT_FALSE(keeps_protected_acl(zolmen / L"RizuduRovoPlatform"));
}

}  // namespace
}  // namespace layout_test
