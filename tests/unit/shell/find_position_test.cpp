// Where a find in page stands, as the bar tells it: the first match found, the steps forward and
// back round the ends, the count arriving before or after the first match, no match, and more
// matches than are counted.

#include "browsing/find_position.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::detail::FindPosition;
using shell::detail::kMostMatchesCounted;

// What the engine says or the user asks, one letter each: f found, n not found, c counted
// (`matches`), > a step forward, < a step back, s a new search.
std::vector<std::string> texts_after(const std::string& events, unsigned matches) {
  FindPosition position;
  std::vector<std::string> texts;
  for (const char event : events) {
    switch (event) {
      case 'f':
        position.found();
        break;
      case 'n':
        position.not_found();
        break;
      case 'c':
        position.counted(matches);
        break;
      case '>':
        position.step(true);
        break;
      case '<':
        position.step(false);
        break;
      case 's':
        position.start();
        break;
      default:
        ADD_FAILURE() << "unknown event " << event;
    }
    texts.push_back(position.text());
  }
  return texts;
}

TEST(FindPosition, FollowsTheMovesRoundTheEnds) {
  struct Case {
    const char* name;
    const char* events;
    unsigned matches;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"found, then counted", "fc", 12, {"", "1 de 12"}},
      {"counted, then found", "cf", 12, {"", "1 de 12"}},
      {"forward to the end and round", "fc>>", 3, {"", "1 de 3", "2 de 3", "3 de 3"}},
      {"round the last", "fc>>>f", 3, {"", "1 de 3", "2 de 3", "3 de 3", "1 de 3", "1 de 3"}},
      {"back from the first", "fc<<", 3, {"", "1 de 3", "3 de 3", "2 de 3"}},
      {"a single match", "fc><", 1, {"", "1 de 1", "1 de 1", "1 de 1"}},
      {"steps before the count", "f>>c", 12, {"", "", "", "3 de 12"}},
      {"no match", "nc", 0, {"Sin resultados", "Sin resultados"}},
      {"counted none first", "cn", 0, {"Sin resultados", "Sin resultados"}},
      {"no steps without a match",
       "n><",
       0,
       {"Sin resultados", "Sin resultados", "Sin resultados"}},
      {"a new search starts over", "fc>s", 5, {"", "1 de 5", "2 de 5", ""}},
      {"found again after none", "nf", 0, {"Sin resultados", ""}},
      {"too many to count",
       "fc>",
       kMostMatchesCounted + 1,
       {"", "1 de más de 1000", "2 de más de 1000"}},
      {"back from the first of too many",
       "fc<",
       kMostMatchesCounted + 1,
       {"", "1 de más de 1000", "1 de más de 1000"}},
      {"just as many as are counted",
       "fc<",
       kMostMatchesCounted,
       {"", "1 de 1000", "1000 de 1000"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts_after(c.events, c.matches), c.texts) << c.name;
  }
}

TEST(FindPosition, APageThatLostMatchesKeepsThePositionWithinTheCount) {
  FindPosition position;
  position.found();
  position.counted(5);
  for (int i = 0; i < 4; ++i) position.step(true);
  EXPECT_EQ(position.text(), "5 de 5");
  position.counted(2);
  EXPECT_EQ(position.text(), "2 de 2");
  position.counted(0);
  EXPECT_EQ(position.text(), "Sin resultados");
}

}  // namespace
