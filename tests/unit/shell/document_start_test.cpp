// The shell's parts of a document's start, joined into one script: each part runs as it would
// alone, whatever its last line.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "document_start/document_start.hpp"
#include "script_context.hpp"

namespace {

TEST(DocumentStart, EachJoinedPartRunsAsItWouldAlone) {
  // A part that ends in a line comment, one with no semicolon before a part that starts with a
  // parenthesis (which would call it), and one with no line end at all.
  const std::string script = shell::detail::DocumentStart::joined({
      "var ran = ['comment']; // the end of the first part",
      "ran.push('no semicolon')",
      "(function () { ran.push('parenthesis'); })()",
      "ran.push('last')",
  });
  test_support::ScriptContext context;
  EXPECT_EQ(context.run(script + "\nran"),
            nlohmann::json({"comment", "no semicolon", "parenthesis", "last"}));
}

}  // namespace
