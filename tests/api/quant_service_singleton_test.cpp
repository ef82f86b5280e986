/*
 * Checks a service cache that is given its factory once, at construction, and afterwards only a
 * root per get. The fixture's factory builds real services and counts them in created_, which lets
 * the tests tell a shared service from a second one. Racing first calls, a creation that throws
 * and a change of root are each covered on a fresh singleton.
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

class QuantServiceSingletonTest : public ::testing::Test {
 protected:
  // The test name and process id keep parallel runs apart; the root itself is left for the service
  // creation to make.
  QuantServiceSingletonTest()
      : root_(fs::temp_directory_path() /
              ("quorvane_singleton_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid())) / "quant") {
    fs::remove_all(root_.parent_path());
  }
  ~QuantServiceSingletonTest() override { fs::remove_all(root_.parent_path()); }

  // Real services, counted; slow to create so that racing callers overlap.
  QuantServiceSingleton::Factory counting_factory() {
    // The factory holds a pointer to the fixture, so it must not be used after the test ends.
    return [this](const fs::path& root) {
      ++created_;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return std::make_shared<quant::QuantLocalService>(root);
    };
  }

  fs::path root_;
  std::atomic<int> created_{0};
};

TEST_F(QuantServiceSingletonTest, TwoFirstCallsRacingCreateOneService) {
  QuantServiceSingleton singleton(counting_factory());
  std::barrier start(2);
  std::shared_ptr<quant::QuantLocalService> seen[2];
  std::thread callers[2];
  for (int i = 0; i < 2; ++i) {
    callers[i] = std::thread([&, i] {
      // Neither thread goes on until both have arrived, which makes their get calls overlap during
      // the slow creation.
      start.arrive_and_wait();
      seen[i] = singleton.get(root_);
    });
  }
  // Joining first makes the threads' writes to seen visible to the checks below.
  for (auto& caller : callers) caller.join();

  EXPECT_EQ(created_, 1);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->root(), root_);
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_EQ(singleton.get(root_), seen[0]);
  EXPECT_EQ(created_, 1);
}

TEST_F(QuantServiceSingletonTest, FailedCreationIsRetriedByTheNextCall) {
  int attempts = 0;
  // Captures attempts by reference; the counter is declared first and so outlives the singleton.
  QuantServiceSingleton singleton([&](const fs::path& root) {
    if (++attempts == 1) throw Error("database is locked");
    return std::make_shared<quant::QuantLocalService>(root);
  });
  EXPECT_THROW(singleton.get(root_), Error);
  EXPECT_NE(singleton.get(root_), nullptr);
  EXPECT_EQ(attempts, 2);
}

TEST_F(QuantServiceSingletonTest, AnotherRootGetsItsOwnService) {
  QuantServiceSingleton singleton(counting_factory());
  const auto first = singleton.get(root_);
  // A sibling of root_, so the fixture's cleanup of the parent folder covers it too.
  const auto other = singleton.get(root_.parent_path() / "other");
  EXPECT_NE(first, other);
  EXPECT_EQ(other->root(), root_.parent_path() / "other");
  EXPECT_EQ(created_, 2);
}

}  // namespace
}  // namespace quorvane::api
