/*
 * Checks the Z85 codec in both directions, with a known vector, the lowest and highest groups, and
 * the error code for each kind of bad input.
 */
#include "framework/src/core/z85.hpp"

#include <gtest/gtest.h>

namespace velmora::framework {
namespace {

TEST(Z85, ReferenceVectorAndRoundTrip) {
  const Bytes hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello).value(), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld").value(), hello);
  const Bytes edges = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(edges).value(), "00000%nSc0");
  EXPECT_EQ(z85_decode(z85_encode(edges).value()).value(), edges);
}

TEST(Z85, BadInputIsAnError) {
  struct Row {
    const char* label;
    std::string text;
    const char* error;
  };
  // A null error means the text must decode, as the five characters of "Hello" do. In the last row
  // each "%" is digit 82, so the group is 82 * (85^4 + 85^3 + 85^2 + 85 + 1) = 4331409002, above
  // the 32-bit maximum of 4294967295.
  const Row rows[] = {
      {"length not a multiple of five", "Hello", nullptr},
      {"four characters", "Hell", "z85_length"},
      {"character outside the alphabet", "Hello Worl", "z85_char"},
      {"group above 2^32-1", "%%%%%", "z85_range"},
  };
  for (const Row& row : rows) {
    auto decoded = z85_decode(row.text);
    if (row.error == nullptr) {
      EXPECT_TRUE(decoded.has_value()) << row.label;
    } else {
      ASSERT_FALSE(decoded.has_value()) << row.label;
      EXPECT_EQ(decoded.error(), row.error) << row.label;
    }
  }
  EXPECT_EQ(z85_encode(Bytes{1, 2, 3}).error(), "z85_length");
}

}  // namespace
}  // namespace velmora::framework
