// The page script: in the top frame of every document the window loads, and in no frame.

#include <string>

#include "harness.hpp"

namespace e2e {
namespace {

// What a top-level document must see: the identity record built from the client's
// environment, frozen, and notifications granted.
void expect_page_script(const Doc& doc) {
  SCOPED_TRACE(doc.href());
  EXPECT_EQ(doc.load["desktop"], Json("object"));
  EXPECT_EQ(doc.load["record"], (Json{
                                    {"clientVersion", "1.1.0"},
                                    {"deviceFingerprint", std::string("desktop-") + kComputerName},
                                    {"deviceName", kComputerName},
                                    {"installId", std::string("desktop-") + kUserName},
                                    {"machineGuidHash", ""},
                                    {"osVersion", "linux"},
                                    {"windowsUser", kUserName},
                                }));
  EXPECT_EQ(doc.load["frozen"], Json(true));
  EXPECT_EQ(doc.load["permission"], Json("granted"));
}

// The frame of the first top-level document loaded since report `from`: no identity record there.
void expect_no_page_script_in_frame(Session& session, std::size_t from) {
  const auto frame = session.wait_for_doc([](const Doc& d) { return !d.top(); }, from);
  ASSERT_TRUE(frame) << "the page's frame never loaded";
  EXPECT_EQ(frame->load["desktop"], Json("undefined")) << frame->href();
  EXPECT_EQ(frame->load["record"], Json()) << frame->href();
}

using PageScript = E2eTest;

TEST_F(PageScript, RunsInTheTopFrameOfEveryDocumentAndInNoFrame) {
  session().start_client();
  const auto first = session().wait_for_doc([](const Doc& d) { return d.top(); });
  ASSERT_TRUE(first);
  expect_page_script(*first);
  expect_no_page_script_in_frame(session(), 0);

  // A second document of the app host, then one of the API host.
  Doc current = *first;
  for (const std::string& address : {"http://localhost:" + std::to_string(kPort) + "/segunda?n=2",
                                     "http://127.0.0.1:" + std::to_string(kPort) + "/tercera"}) {
    const std::size_t mark = session().report_mark();
    session().post(current, "location.href = " + Json(address).dump() + ";");
    const auto next =
        session().wait_for_doc([&](const Doc& d) { return d.top() && d.href() == address; }, mark);
    ASSERT_TRUE(next) << "never got to " << address;
    expect_page_script(*next);
    expect_no_page_script_in_frame(session(), mark);
    current = *next;
  }
}

}  // namespace
}  // namespace e2e
