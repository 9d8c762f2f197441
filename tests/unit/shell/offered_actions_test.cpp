// Which ActionInvoked signals act on the program's notifications: only the name's owner, for an
// id it returned for a notification with actions, with a key that notification offered, once;
// closed notifications and those of a server that lost the name are forgotten.

#include "notifications/offered_actions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::detail::OfferedActions;

class Offered : public ::testing::Test {
 protected:
  void SetUp() override { actions_.owner_is(":1.7"); }

  // Offers open and open-folder as notification `id` of `server`, recording what runs as
  // "<label>:<key>".
  void offer(std::uint32_t id, const std::string& label, const std::string& server = ":1.7") {
    actions_.offered(server, id, {"open", "open-folder"},
                     [this, label](const std::string& key) { ran_.push_back(label + ":" + key); });
  }
  // Acts on what an ActionInvoked gives, as the program does.
  bool invoke(const std::string& sender, std::uint32_t id, const std::string& key) {
    auto chosen = actions_.invoked(sender, id, key);
    if (!chosen) return false;
    chosen->handler(chosen->key);
    return true;
  }

  OfferedActions actions_;
  std::vector<std::string> ran_;
};

TEST_F(Offered, TheOwnersSignalForAnOfferedKeyRunsItOnce) {
  offer(4, "informe");
  EXPECT_TRUE(invoke(":1.7", 4, "open-folder"));
  EXPECT_EQ(ran_, std::vector<std::string>{"informe:open-folder"});
  EXPECT_FALSE(invoke(":1.7", 4, "open")) << "its action has run";
  EXPECT_TRUE(actions_.empty());
}

TEST_F(Offered, NothingRunsForAnotherSenderIdOrKey) {
  offer(4, "informe");
  EXPECT_FALSE(invoke(":1.99", 4, "open")) << "another program";
  EXPECT_FALSE(invoke("", 4, "open"));
  EXPECT_FALSE(invoke("org.freedesktop.Notifications", 4, "open")) << "senders are unique names";
  EXPECT_FALSE(invoke(":1.7", 5, "open")) << "an id it did not return";
  EXPECT_FALSE(invoke(":1.7", 4, "default"));
  EXPECT_FALSE(invoke(":1.7", 4, "Open"));
  EXPECT_FALSE(invoke(":1.7", 4, ""));
  EXPECT_TRUE(ran_.empty());
  // None of those used it up.
  EXPECT_TRUE(invoke(":1.7", 4, "open"));
}

TEST_F(Offered, AClosedNotificationIsForgottenOnlyWhenItsServerSaysSo) {
  offer(4, "uno");
  offer(5, "dos");
  actions_.closed(":1.99", 4);  // not the server
  actions_.closed(":1.7", 5);
  EXPECT_FALSE(invoke(":1.7", 5, "open"));
  EXPECT_TRUE(invoke(":1.7", 4, "open"));
  EXPECT_EQ(ran_, std::vector<std::string>{"uno:open"});
}

TEST_F(Offered, ANewOwnerOfTheNameForgetsTheOldOnesNotifications) {
  offer(4, "uno");
  actions_.owner_is(":1.8");
  EXPECT_FALSE(invoke(":1.7", 4, "open")) << "the old server";
  EXPECT_FALSE(invoke(":1.8", 4, "open")) << "the new server never returned 4";
  // An answer from a server that no longer owns the name is not kept.
  offer(6, "tarde", ":1.7");
  EXPECT_FALSE(invoke(":1.7", 6, "open"));
  offer(6, "nuevo", ":1.8");
  EXPECT_TRUE(invoke(":1.8", 6, "open"));
  // The same owner again changes nothing; nobody owning it forgets everything.
  offer(7, "siete", ":1.8");
  actions_.owner_is(":1.8");
  EXPECT_EQ(actions_.size(), 1u);
  actions_.owner_is("");
  EXPECT_TRUE(actions_.empty());
  offer(8, "nadie", "");
  EXPECT_TRUE(actions_.empty());
  EXPECT_EQ(ran_, std::vector<std::string>{"nuevo:open"});
}

TEST_F(Offered, AtMostTheBoundIsKeptAndTheOldestGoesFirst) {
  for (std::uint32_t id = 1; id <= OfferedActions::kMaxOffered + 3; ++id) {
    offer(id, std::to_string(id));
  }
  EXPECT_EQ(actions_.size(), OfferedActions::kMaxOffered);
  for (std::uint32_t id = 1; id <= 3; ++id) EXPECT_FALSE(invoke(":1.7", id, "open")) << id;
  EXPECT_TRUE(invoke(":1.7", 4, "open"));
  EXPECT_TRUE(invoke(":1.7", OfferedActions::kMaxOffered + 3, "open"));
}

TEST_F(Offered, ANotificationWithoutKeysOrHandlerIsNotKept) {
  actions_.offered(":1.7", 4, {}, [](const std::string&) {});
  actions_.offered(":1.7", 5, {"open"}, nullptr);
  EXPECT_TRUE(actions_.empty());
}

}  // namespace
