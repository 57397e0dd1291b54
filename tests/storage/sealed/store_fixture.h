#pragma once
// A fresh store per test, wiped at the end whatever happened to it.
#include <gtest/gtest.h>

#include <string>

#include "vault_client.h"

namespace sealvault_test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault().loaded()) << "sealvault.dll did not load"; }
  void TearDown() override {
    for (const std::string& id : ids_) EXPECT_EQ(vault().wipe(id), SVLT_OK);
  }

  static const Vault& vault() { return Vault::get(); }

  // A new identifier that TearDown wipes.
  std::string new_store_id() {
    ids_.push_back(random_store_id());
    return ids_.back();
  }

  // Creates a store and returns its first view.
  StoreView create(const std::string& id, std::int64_t epoch) {
    const Reply reply = vault().open_or_create(id, epoch);
    EXPECT_EQ(reply.code, SVLT_OK);
    return reply.view;
  }

 private:
  std::vector<std::string> ids_;
};

}  // namespace sealvault_test
