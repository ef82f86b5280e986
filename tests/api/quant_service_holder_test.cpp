/*
 * Checks how quant services are created on demand and shared. A holder receives the root and a
 * factory with each get, so the tests count factory runs and compare the returned pointers for
 * racing, failing and differing calls. The last test goes through get_quant_service and host
 * contexts instead. Each test has its own temporary folder, cleared before and after it.
 */
#include "api/quant_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "common/error.h"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;

class QuantServiceHolderTest : public ::testing::Test {
 protected:
  // Clears the folder without creating it, so a root that exists later came from creating the
  // service. Removing the parent also takes away the "other" root beside it.
  QuantServiceHolderTest()
      : root_(fs::temp_directory_path() /
              ("quorvane_holder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid())) / "quant") {
    fs::remove_all(root_.parent_path());
  }
  ~QuantServiceHolderTest() override { fs::remove_all(root_.parent_path()); }

  // Real services, counted; slow to create so that racing callers overlap.
  QuantServiceHolder::Factory counting_factory() {
    return [this](const fs::path& root) {
      // Counted before the sleep and atomically, so two overlapping creations would both be seen.
      ++created_;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::make_shared<quant::QuantLocalService>(root);
    };
  }

  fs::path root_;
  std::atomic<int> created_{0};
};

TEST_F(QuantServiceHolderTest, TwoFirstCallsRacingCreateOneService) {
  QuantServiceHolder holder;
  const QuantServiceHolder::Factory make = counting_factory();
  std::barrier start(2);
  std::shared_ptr<quant::QuantLocalService> seen[2];
  std::thread callers[2];
  for (int i = 0; i < 2; ++i) {
    // The index is copied because the loop changes it; each thread then writes only its own slot
    // of seen, which needs no lock.
    callers[i] = std::thread([&, i] {
      start.arrive_and_wait();
      seen[i] = holder.get(root_, make);
    });
  }
  for (auto& caller : callers) caller.join();

  EXPECT_EQ(created_, 1);
  // Two null pointers would compare equal, and the root check dereferences this one.
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->root(), root_);
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_EQ(holder.get(root_, make), seen[0]);
  EXPECT_EQ(created_, 1);
}

TEST_F(QuantServiceHolderTest, FailedCreationIsRetriedByTheNextCall) {
  int attempts = 0;
  QuantServiceHolder holder;
  // Attempt 1 throws and attempt 2 builds, so a count of 2 shows that the failure was not
  // remembered.
  const QuantServiceHolder::Factory make = [&](const fs::path& root) {
    if (++attempts == 1) throw Error("database is locked");
    return std::make_shared<quant::QuantLocalService>(root);
  };
  EXPECT_THROW(holder.get(root_, make), Error);
  EXPECT_NE(holder.get(root_, make), nullptr);
  EXPECT_EQ(attempts, 2);
}

TEST_F(QuantServiceHolderTest, AnotherRootGetsItsOwnService) {
  QuantServiceHolder holder;
  const QuantServiceHolder::Factory make = counting_factory();
  const auto first = holder.get(root_, make);
  const auto other = holder.get(root_.parent_path() / "other", make);
  // Both pointers are still held here, so the second service cannot have reused the first one's
  // address.
  EXPECT_NE(first, other);
  EXPECT_EQ(other->root(), root_.parent_path() / "other");
  EXPECT_EQ(created_, 2);
}

// Each host has its own service; copies of a host's context share it.
TEST_F(QuantServiceHolderTest, EachHostOwnsItsServiceAndCopiesShareIt) {
  HostContext host;
  host.paths.quant_root = root_;
  // Copied before the first get_quant_service call, so the sharing does not depend on a service
  // already existing.
  const HostContext copy = host;
  HostContext other;
  // The same root as the first host, so the difference below comes from the host and not from the
  // path.
  other.paths.quant_root = root_;
  const auto service = get_quant_service(host);
  EXPECT_EQ(get_quant_service(copy), service);
  EXPECT_NE(get_quant_service(other), service);
}

}  // namespace
}  // namespace quorvane::api
